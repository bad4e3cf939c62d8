#pragma once
// Windows path rules as plain text functions, so that they behave the same in every build and can
// be checked anywhere. std::filesystem can't be trusted with them under mingw: its paths know no
// UNC root, and fs::absolute puts the current drive in front of "\\server\share" and "\\?\".
//
// A full path here is one of
//   C:\a\b                   drive
//   \\server\share\a\b       UNC
//   \\?\C:\a\b               verbatim drive: passed to the file system as written
//   \\?\UNC\server\share\a   verbatim UNC
// A root alone ends in a backslash ("C:\", "\\server\share\"); other full paths do not.

#include "docserver/result.hpp"

#include <string>
#include <string_view>

namespace bm::docserver::windows_path {

// The full path that `path` names, taken against the full folder `base` when it is relative,
// rooted ("\a") or relative to the drive of `base` ("C:a"). Separators may be "\" or "/"; "." and
// ".." are applied, and ".." stops at the root (a share's root included). Verbatim paths are kept
// as written. Fails, with a clause that completes "... cannot be used: ", on an empty path, a NUL,
// a device path, a UNC path without server or share, a colon that is not a drive's, and a path
// that needs a base when none is given or when it names another drive's current folder.
Result<std::u16string> resolve(std::u16string_view path, std::u16string_view base = {});

// resolve() for many paths against one base, which is read once. A relative path of ordinary
// names between single separators (a document's references, mostly) is joined to the base
// directly; every other path takes resolve() itself. The results are resolve()'s, always.
class Resolver {
  public:
    explicit Resolver(std::u16string base);
    Result<std::u16string> resolve(std::u16string_view path) const;

  private:
    std::u16string base_;
    std::u16string prefix_; // the base as resolve() composes it; empty: no shortcut
    bool atRoot_ = false;   // the base is a root, whose text ends in its backslash
};

// The folder of a full path; a root is its own folder.
std::u16string folderOf(std::u16string_view full);

// The last component of a full path; empty for a root.
std::u16string_view leafOf(std::u16string_view full);

// `target` relative to the folder `folder` (both full), with "/" between components, e.g.
// "../Parts/A.ipt"; empty when the two have different roots, where only the full path will do.
std::u16string relative(std::u16string_view target, std::u16string_view folder);

} // namespace bm::docserver::windows_path
