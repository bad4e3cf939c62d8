#pragma once
// The CAD application's automation object, late bound by member name.

#include "platform/automation.hpp"

#include <string>

namespace bm::components::cad {

inline constexpr char16_t ProgId[] = u"Inventor.Application";

// A running instance only; fails when none runs.
automation::Object attach(automation::Automation& au);
// Documents.Open(path, True); the path goes by reference to the caller's own string.
void openDocument(const automation::Object& application, std::u16string& path);

} // namespace bm::components::cad
