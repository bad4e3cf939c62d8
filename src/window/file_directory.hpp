#pragma once

#include <string>

namespace bm::window {

// Splits a full path at its last backslash. Returns the folder part, trailing backslash kept;
// FileName receives the file-name part. Only the backslash separates. Fails on an empty path.
std::u16string FileDirectory(const std::u16string& FullPath, std::u16string& FileName);

} // namespace bm::window
