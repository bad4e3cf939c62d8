#pragma once
// A folder that moved: from a row's original target and the file the user chose for it, the
// part of the path that changed, so that the other rows under the old folder can follow.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bm::window {

// Whether two names of one component name the same, as the file system compares them.
using SameName = std::function<bool(std::u16string_view, std::u16string_view)>;

// OLD -> NEW: full paths of folders (or roots), in normal form, without a trailing separator
// except a root's own ("C:\").
struct PrefixSwap {
    std::u16string from, to;
    friend bool operator==(const PrefixSwap&, const PrefixSwap&) = default;
};

// What is left when the longest common tail of components is taken from both paths: for
// "C:\Old\Sub\a.ipt" and "D:\New\Sub\a.ipt", "C:\Old" -> "D:\New". None when the file names
// differ, when a path names no full place, or when nothing but the tail changed.
std::optional<PrefixSwap> prefixSwap(std::u16string_view original, std::u16string_view chosen,
                                     const SameName& same);

// The path with the swap's OLD replaced by its NEW, when it lies in OLD by whole components.
std::optional<std::u16string> swapped(std::u16string_view path, const PrefixSwap& swap,
                                      const SameName& same);

} // namespace bm::window
