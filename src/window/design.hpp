#pragma once
// The fixed design of ShowTargetForm, as data.

#include "platform/toolkit.hpp"

namespace bm::window {

// Distance from the Top of one reference row to the Top of the next, in twips.
inline constexpr float RowPitch = 460.0f;

inline constexpr char16_t FileLabel[] = u"FileLabel";
inline constexpr char16_t SetButton[] = u"SetButton";
inline constexpr char16_t NumLabel[] = u"NumLabel";
inline constexpr char16_t OrgFileBox[] = u"OrgFileBox";
inline constexpr char16_t NewFileBox[] = u"NewFileBox";
inline constexpr char16_t BrowseButton[] = u"BrowseButton";

const toolkit::WindowDesign& design();

} // namespace bm::window
