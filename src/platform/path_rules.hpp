#pragma once
// Windows paths as text: their roots, their components, their normal form, and how two of them
// compare. The one set of path rules of both programs (the window's FileDirectory keeps its own
// split: backslashes only, every piece kept). Plain functions, no platform headers.
//
// Only the file system knows how it folds the case of names (Win32: the invariant locale's upper
// case), so every comparison takes that rule as a Fold, from the platform.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::pathrules {

// The form in which the file system takes two names as the same regardless of case. Maps each
// 16-bit unit to one unit, so that positions carry over.
using Fold = std::function<std::u16string(std::u16string_view)>;

constexpr bool isSeparator(char16_t c) noexcept {
    return c == u'\\' || c == u'/';
}

enum class RootKind {
    None,          // "a\b": from the current folder
    RootRelative,  // "\a": from the root of the current drive
    DriveRelative, // "C:a": from the current folder of drive C
    Drive,         // "C:\a"
    Unc,           // "\\server\share\a"
    LongDrive,     // "\\?\C:\a": the long form, passed to the file system as written
    LongUnc,       // "\\?\UNC\server\share\a"
    Device,        // "\\.\..." or any other "\\?\...": a device or a volume by its name
};

struct Root {
    RootKind kind = RootKind::None;
    std::size_t size = 0; // the units that the root takes, its last separator included
};

Root rootOf(std::u16string_view path) noexcept;

// Names one place whatever the current folder: a drive, UNC or long-form root, or a device.
bool isFull(std::u16string_view path) noexcept;

// The components after the root, split at either separator, without empty ones; "." and ".."
// as written.
std::vector<std::u16string_view> split(std::u16string_view path);

// The normal form, by the rules with which Win32 makes a path full (GetFullPathNameW), without a
// current folder:
// - "/" becomes "\", and a run of separators one;
// - "." goes, ".." takes the component before it away, never the root (a share is part of it);
// - a component followed by a separator loses one trailing ".";
// - unless the path ends in a separator, trailing spaces and dots go from its last component
//   ("C:\Old " is "C:\Old"; "C:\Old \" keeps the folder "Old ");
// - a trailing separator stays, except after a final "." or "..";
// - the long forms become the short ones ("\\?\C:\a" is "C:\a", "\\?\UNC\s\h\a" is "\\s\h\a"),
//   without trimming spaces or dots, which the file system takes as written there.
// A device path is kept as written. A relative path stays relative.
std::u16string normal(std::u16string_view path);

// The long form of a full path, which takes the file system past MAX_PATH: "\\?\C:\a",
// "\\?\UNC\server\share\a". Anything else (a long form already, a device, a relative path) is
// kept as it is. Separators are made "\", since the long form passes them on as written.
std::u16string longForm(std::u16string_view path);

std::u16string_view withoutTrailingSeparators(std::u16string_view path) noexcept;

// What follows the last separator (or a drive-relative root's colon).
std::u16string_view fileName(std::u16string_view path) noexcept;
// Everything before fileName(), its last separator kept: "C:\a\" for "C:\a\b.ipt".
std::u16string_view folderOf(std::u16string_view path) noexcept;

// folder + "\" + name, without doubling a separator that ends the folder ("C:\").
std::u16string join(std::u16string_view folder, std::u16string_view name);

// The comparison form: normal, folded, without trailing separators. Two paths name the same
// place when their keys are equal.
std::u16string key(std::u16string_view path, const Fold& fold);
// The same of a path that is in normal form already, for a path normalised once and kept.
std::u16string keyOfNormal(std::u16string_view normalPath, const Fold& fold);

// Whether the place of the key `inner` lies inside the folder of the key `folder`, by whole
// components: "C:\WORK\A" lies in "C:\WORK", "C:\WORKSHOP\A" does not, nor does "C:\WORK".
bool within(std::u16string_view inner, std::u16string_view folder) noexcept;

} // namespace bm::pathrules
