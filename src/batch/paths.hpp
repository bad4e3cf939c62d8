#pragma once
// Windows paths as the batch program compares them: without regard to case (as the file system
// folds it) and with either separator.

#include "platform/files.hpp"

#include <string>
#include <string_view>

namespace bm::batch::paths {

inline bool isSeparator(char16_t c) noexcept {
    return c == u'\\' || c == u'/';
}

// The comparison form: folded, '/' as '\', trailing separators removed.
std::u16string key(const files::FileSystem& fs, std::u16string_view path);

std::u16string_view withoutTrailingSeparators(std::u16string_view path) noexcept;

// What follows the last separator.
std::u16string_view fileName(std::u16string_view path) noexcept;

// A part, assembly or drawing: .ipt, .iam or .idw, in any case.
bool isDocumentName(std::u16string_view name) noexcept;

// folder + '\' + name, without doubling a separator that ends the folder ("C:\").
std::u16string join(std::u16string_view folder, std::u16string_view name);

} // namespace bm::batch::paths
