/*
 * Works out the root of a Windows path from its text and builds splitting, normalising and
 * comparing on that. rootOf() gives the root's kind and size, and split(), normal(), longForm()
 * and fileName() start from them, so a change there reaches them all. Comparison runs from
 * normal() through keyOfNormal() to within(), which expects two finished keys. split(), fileName()
 * and folderOf() return views into the caller's text, which must outlive them.
 */
#include "platform/path_rules.hpp"

namespace bm::pathrules {

namespace {

bool isLetter(char16_t c) noexcept {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool separatorAt(std::u16string_view s, std::size_t i) noexcept {
    return i < s.size() && isSeparator(s[i]);
}

// The units of "server\share\" at the start of s, the separator after the share included.
std::size_t uncRootSize(std::u16string_view s) noexcept {
    // Either part may be cut short: "s\h\a" gives 4, "s\h" 3 and "s" 1, so the size never passes
    // the end.
    std::size_t i = 0;
    while (i < s.size() && !isSeparator(s[i]))
        ++i;
    if (i < s.size()) ++i;
    while (i < s.size() && !isSeparator(s[i]))
        ++i;
    if (i < s.size()) ++i;
    return i;
}

// The units of the first component of s and the separator after it.
std::size_t componentSize(std::u16string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size() && !isSeparator(s[i]))
        ++i;
    return i < s.size() ? i + 1 : i;
}

bool isUncWord(std::u16string_view s) noexcept {
    return s.size() >= 3 && (s[0] == u'U' || s[0] == u'u') && (s[1] == u'N' || s[1] == u'n') &&
           (s[2] == u'C' || s[2] == u'c');
}

// "\\server\share" of a UNC root's text after its leading separators.
std::u16string uncRoot(std::u16string_view rest) {
    std::u16string out = u"\\\\";
    for (const auto piece : split(rest)) {
        if (out.size() > 2) out += u'\\';
        out += piece;
    }
    return out;
}

} // namespace

Root rootOf(std::u16string_view path) noexcept {
    const std::size_t n = path.size();
    // Tested ahead of the plain UNC case, since these paths begin with two separators too. Matches
    // backslashes alone: "//?/C:/a" goes on to the device case below.
    if (path.starts_with(u"\\\\?\\")) {
        const std::u16string_view rest = path.substr(4);
        // Four units of prefix, the letter, the colon and a separator if there is one: 7 for
        // "\\?\C:\a", 6 for "\\?\C:".
        if (rest.size() >= 2 && isLetter(rest[0]) && rest[1] == u':' &&
            (rest.size() == 2 || separatorAt(rest, 2)))
            return {RootKind::LongDrive, rest.size() == 2 ? 6u : 7u};
        if (isUncWord(rest) && separatorAt(rest, 3))
            return {RootKind::LongUnc, 8 + uncRootSize(rest.substr(4))};
        return {RootKind::Device, 4 + componentSize(rest)};
    }
    if (separatorAt(path, 0) && separatorAt(path, 1)) {
        // A length of 3 is kept apart because substr(4) would throw there, and in a noexcept
        // function that ends the program.
        if (n >= 3 && (path[2] == u'.' || path[2] == u'?') && (n == 3 || separatorAt(path, 3)))
            return {RootKind::Device, n == 3 ? 3 : 4 + componentSize(path.substr(4))};
        return {RootKind::Unc, 2 + uncRootSize(path.substr(2))};
    }
    if (separatorAt(path, 0)) return {RootKind::RootRelative, 1};
    if (n >= 2 && isLetter(path[0]) && path[1] == u':')
        return separatorAt(path, 2) ? Root{RootKind::Drive, 3} : Root{RootKind::DriveRelative, 2};
    return {};
}

bool isFull(std::u16string_view path) noexcept {
    switch (rootOf(path).kind) {
    case RootKind::Drive:
    case RootKind::Unc:
    case RootKind::LongDrive:
    case RootKind::LongUnc:
    case RootKind::Device:
        return true;
    default:
        return false;
    }
}

std::vector<std::u16string_view> split(std::u16string_view path) {
    std::vector<std::u16string_view> out;
    std::size_t i = rootOf(path).size;
    while (i < path.size()) {
        std::size_t end = i;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        if (end > i) out.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

std::u16string normal(std::u16string_view path) {
    const Root root = rootOf(path);
    std::u16string out;
    bool unc = false;
    switch (root.kind) {
    case RootKind::Device:
        return std::u16string(path);
    case RootKind::None:
        break;
    case RootKind::RootRelative:
        out = u"\\";
        break;
    case RootKind::DriveRelative:
        out = path.substr(0, 2);
        break;
    case RootKind::Drive:
        out = path.substr(0, 2);
        out += u'\\';
        break;
    case RootKind::LongDrive:
        out = path.substr(4, 2);
        out += u'\\';
        break;
    case RootKind::Unc:
        out = uncRoot(path.substr(2, root.size - 2));
        unc = true;
        break;
    case RootKind::LongUnc:
        out = uncRoot(path.substr(8, root.size - 8));
        unc = true;
        break;
    }
    // In the long form the file system takes names as written: no dots or spaces are trimmed.
    const bool literal = root.kind == RootKind::LongDrive || root.kind == RootKind::LongUnc;
    const bool relative = root.kind == RootKind::None || root.kind == RootKind::DriveRelative;
    bool endsInSeparator = !path.empty() && isSeparator(path.back()) && (!unc || path.size() > 2);

    const auto pieces = split(path);
    std::vector<std::u16string_view> kept;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::u16string_view piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        // Under a root, a ".." with nothing left to take away is dropped: "C:\a\..\..\b" becomes
        // "C:\b". A relative path keeps it, since it climbs above the start: "a\..\..\b" becomes
        // "..\b".
        if (piece == u"." || piece == u"..") {
            if (piece == u"..") {
                if (!kept.empty() && kept.back() != u"..")
                    kept.pop_back();
                else if (relative)
                    kept.push_back(piece);
            }
            continue;
        }
        if (!literal) {
            if (!last || endsInSeparator) {
                // A lone "." was dealt with above, so losing one dot can't empty the piece:
                // "a..\b" becomes "a.\b".
                if (piece.back() == u'.') piece.remove_suffix(1);
            } else {
                while (!piece.empty() && (piece.back() == u' ' || piece.back() == u'.'))
                    piece.remove_suffix(1);
                if (piece.empty()) {
                    // The component was nothing but dots and spaces, so the separator before it
                    // ends the result: "C:\a\..." becomes "C:\a\".
                    endsInSeparator = true;
                    continue;
                }
            }
        }
        kept.push_back(piece);
    }

    for (std::size_t i = 0; i < kept.size(); ++i) {
        // uncRoot() leaves off the final separator, so the first component needs one here. "C:\"
        // brings its own, and a drive-relative "C:a" must not gain one.
        if (i > 0 || unc) out += u'\\';
        out += kept[i];
    }
    if (endsInSeparator && (!kept.empty() || unc)) out += u'\\';
    // Components that cancel out, as in "a\..", leave nothing, and "." still names the current
    // folder. Empty input stays empty.
    if (out.empty() && !path.empty()) out = u".";
    return out;
}

std::u16string longForm(std::u16string_view path) {
    // "." and ".." are not resolved here, and the long form takes them as plain names, so such a
    // path has to go through normal() first.
    const RootKind kind = rootOf(path).kind;
    std::u16string out;
    if (kind == RootKind::Drive)
        out = u"\\\\?\\" + std::u16string(path);
    else if (kind == RootKind::Unc)
        out = u"\\\\?\\UNC\\" + std::u16string(path.substr(2));
    else
        return std::u16string(path);
    for (char16_t& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

std::u16string_view withoutTrailingSeparators(std::u16string_view path) noexcept {
    // Takes a root's separator too: "C:\" becomes "C:", which as a path means the drive's current
    // folder.
    while (!path.empty() && isSeparator(path.back()))
        path.remove_suffix(1);
    return path;
}

std::u16string_view fileName(std::u16string_view path) noexcept {
    // The search stops at the root, so "C:a" gives "a", and "\\server\share" gives an empty name
    // rather than the share.
    const std::size_t start = rootOf(path).size;
    if (start >= path.size()) return {};
    std::size_t i = path.size();
    while (i > start && !isSeparator(path[i - 1]))
        --i;
    return path.substr(i);
}

std::u16string_view folderOf(std::u16string_view path) noexcept {
    return path.substr(0, path.size() - fileName(path).size());
}

std::u16string join(std::u16string_view folder, std::u16string_view name) {
    std::u16string out(folder);
    // The test for an empty folder keeps back() valid; the result is then "\" and the name.
    if (out.empty() || !isSeparator(out.back())) out += u'\\';
    out += name;
    return out;
}

std::u16string keyOfNormal(std::u16string_view normalPath, const Fold& fold) {
    return fold(withoutTrailingSeparators(normalPath));
}

std::u16string key(std::u16string_view path, const Fold& fold) {
    return keyOfNormal(normal(path), fold);
}

bool within(std::u16string_view inner, std::u16string_view folder) noexcept {
    // The size test comes first so that the unit after the folder can be read. The key of "C:\" is
    // "C:", and "C:\A" lies in it because its unit 2 is a separator.
    return !folder.empty() && inner.size() > folder.size() && inner.starts_with(folder) &&
           (isSeparator(inner[folder.size()]) || isSeparator(folder.back()));
}

} // namespace bm::pathrules
