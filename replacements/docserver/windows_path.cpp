/*
 * Resolves, splits and relates Windows paths purely as text, without asking the disk or the
 * process's current folder. parse() sorts a path into a form and separates its root from the rest,
 * and the other operations build on that. resolve() turns a path and a base folder into full text
 * with backslashes; Resolver does the same for many paths against one base, working the base out
 * once. folderOf(), leafOf() and relative() expect full text as resolve() leaves it and return
 * nothing when the path is not full. Many intermediate values are views, so the text they came
 * from must outlive them.
 */
#include "docserver/windows_path.hpp"

#include "platform/in_quotes.hpp"

#include <algorithm>
#include <vector>

namespace bm::docserver::windows_path {
namespace {

using Text = std::u16string_view;

bool isSeparator(char16_t c) noexcept {
    return c == u'\\' || c == u'/';
}
bool isBackslash(char16_t c) noexcept {
    return c == u'\\';
}
bool isLetter(char16_t c) noexcept {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
// Folds ASCII letters alone; other letters that differ in case stay different.
char16_t lower(char16_t c) noexcept {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
bool equalIgnoringCase(Text a, Text b) noexcept {
    return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

constexpr Text VerbatimPrefix = u"\\\\?\\";

Error unusable(std::u16string clause) {
    return Error{code::InvalidArg, std::move(clause)};
}

// By example: Full is "C:\a" or "\\srv\share\a", Rooted is "\a", DriveRelative is "C:a" and
// Relative is "a\b".
enum class Form { Full, Rooted, DriveRelative, Relative };

// `root` is an owned, tidied copy, but `rest` views the parsed text and must not outlive it.
// `rootEnd` counts units of that text and can differ from root.size(): "\\srv\share" has rootEnd
// 11, while its root gains a final backslash and is 12 long.
struct Parsed {
    Form form = Form::Relative;
    std::u16string root;     // for Full: ends in a backslash
    std::size_t rootEnd = 0; // where the root ends in the text (its backslash included)
    // Stays 0 for a share, which is how resolve() tells that a base has no drive.
    char16_t drive = 0;      // the drive letter of a drive root, or of a drive-relative path
    bool verbatim = false;
    Text rest; // what follows the root
};

// "server\share\rest" of a UNC path, split at the separators that `separator` accepts.
template <class Separator>
Result<Parsed> uncRoot(Text text, std::size_t offset, std::u16string prefix, Separator separator) {
    const auto end = [&](std::size_t from) {
        std::size_t i = from;
        while (i < text.size() && !separator(text[i]))
            ++i;
        return i;
    };
    const std::size_t serverEnd = end(offset);
    const Text server = text.substr(offset, serverEnd - offset);
    if (server.empty() || server == u"." || server == u"..") return unusable(u"it names no server");
    const std::u16string serverText(server);
    if (serverEnd == text.size())
        return unusable(u"it names no share on the server " + bm::inQuotes(serverText));
    // An empty share is caught below, so "\\srv\" and "\\srv\\x" are both refused.
    const std::size_t shareEnd = end(serverEnd + 1);
    const Text share = text.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    if (share.empty() || share == u"." || share == u"..")
        return unusable(u"it names no share on the server " + bm::inQuotes(serverText));
    Parsed p;
    p.form = Form::Full;
    p.root = std::move(prefix) + serverText + u"\\" + std::u16string(share) + u"\\";
    // The separator after the share may be absent; the limit keeps substr() within the text. For
    // "//srv/share/a", rootEnd is 12, the root "\\srv\share\" and the rest "a".
    p.rootEnd = std::min(shareEnd + 1, text.size());
    p.rest = text.substr(p.rootEnd);
    return p;
}

Result<Parsed> parse(Text text) {
    // Must come before the general double-separator case, whose device check would refuse this
    // prefix too.
    if (text.starts_with(VerbatimPrefix)) {
        const Text after = text.substr(VerbatimPrefix.size());
        if (after.size() >= 4 && equalIgnoringCase(after.substr(0, 4), u"UNC\\")) {
            // The root keeps the prefix as the caller spelled it, and a slash does not split here
            // because verbatim text takes it literally. In "\\?\UNC\srv\share\a" the server starts
            // at 8 and the rest at 18.
            auto p =
                uncRoot(text, VerbatimPrefix.size() + 4,
                        std::u16string(text.substr(0, VerbatimPrefix.size() + 4)), isBackslash);
            if (p.ok()) p.value().verbatim = true;
            return p;
        }
        // The backslash after the colon is required: "\\?\C:" and "\\?\C:a" fall through to the
        // refusal below.
        if (after.size() >= 3 && isLetter(after[0]) && after[1] == u':' && after[2] == u'\\') {
            Parsed p;
            p.form = Form::Full;
            p.verbatim = true;
            p.drive = after[0];
            p.rootEnd = VerbatimPrefix.size() + 3;
            p.root = std::u16string(text.substr(0, p.rootEnd));
            p.rest = text.substr(p.rootEnd);
            return p;
        }
        return unusable(u"it names a device, not a file on a drive or a share");
    }
    if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) {
        // "\\.\" and "\\?" followed by "/" name devices (or are verbatim paths written with the
        // wrong separator, which Windows then treats as devices too).
        if (text.size() >= 3 && (text[2] == u'.' || text[2] == u'?') &&
            (text.size() == 3 || isSeparator(text[3])))
            return unusable(u"it names a device, not a file on a drive or a share");
        return uncRoot(text, 2, u"\\\\", isSeparator);
    }
    // For the forms other than Full, `root` stays empty and resolve() takes it from the base.
    // Empty text comes out as Relative with an empty rest.
    Parsed p;
    if (text.size() >= 2 && isLetter(text[0]) && text[1] == u':') {
        p.drive = text[0];
        if (text.size() >= 3 && isSeparator(text[2])) {
            p.form = Form::Full;
            p.root = std::u16string{text[0], u':', u'\\'};
            p.rootEnd = 3;
        } else {
            p.form = Form::DriveRelative;
            p.rootEnd = 2;
        }
    } else if (!text.empty() && isSeparator(text[0])) {
        p.form = Form::Rooted;
        p.rootEnd = 1;
    }
    p.rest = text.substr(p.rootEnd);
    return p;
}

template <class Separator> std::vector<Text> components(Text rest, Separator separator) {
    std::vector<Text> out;
    std::size_t start = 0;
    // Runs one step past the end so that the last component is flushed too. Empty components are
    // dropped: "a\\b\" gives "a" and "b".
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || separator(rest[i])) {
            if (i > start) out.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The root already ends in a backslash, so a separator goes just between parts. With no parts the
// result is the root itself.
std::u16string join(const std::u16string& root, const std::vector<Text>& parts, char16_t with) {
    std::u16string out = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += with;
        out += parts[i];
    }
    return out;
}

// The rest of a full path without separators at its end (a root keeps its own).
Text trimmed(Text full, std::size_t rootEnd) {
    while (full.size() > rootEnd && isBackslash(full.back()))
        full.remove_suffix(1);
    return full;
}

} // namespace

Result<std::u16string> resolve(Text path, Text base) {
    if (path.empty()) return unusable(u"the path is empty");
    if (path.find(u'\0') != Text::npos) return unusable(u"it contains a NUL character");
    auto parsed = parse(path);
    if (!parsed.ok()) return parsed.error();
    const Parsed& p = parsed.value();

    std::u16string root;
    std::vector<Text> parts;
    std::u16string baseText; // keeps the base's parts alive
    if (p.form == Form::Full) {
        if (p.verbatim) {
            // Handed to the file system as written: nothing is normalised, but a stream name
            // (a colon) would still name something other than the file.
            if (p.rest.find(u':') != Text::npos)
                return unusable(u"a colon may only follow a drive letter");
            // "." and ".." stay in the text, so later code must treat them as literal names here.
            return p.root + std::u16string(p.rest);
        }
        root = p.root;
    } else {
        if (base.empty())
            return unusable(u"it is a relative path, and no folder is known to take it from");
        // The base goes through the same checks and normalising as a path of its own; if it fails,
        // its error is the one reported.
        auto full = resolve(base);
        if (!full.ok()) return full.error();
        baseText = std::move(full.value());
        auto b = parse(baseText);
        if (!b.ok() || b.value().form != Form::Full)
            return unusable(u"it is a relative path, and no folder is known to take it from");
        // With the base "C:\x", "c:a" becomes "C:\x\a" but "D:a" is refused. A base on a share has
        // no drive and so refuses both.
        if (p.form == Form::DriveRelative &&
            (b.value().drive == 0 || lower(b.value().drive) != lower(p.drive)))
            return unusable(u"it is relative to the current folder of drive " +
                            std::u16string{p.drive, u':'} + u", which is not known here");
        root = b.value().root;
        // A rooted path keeps just the base's root: "\b" taken from "C:\a" is "C:\b", and from
        // "\\srv\share\a" it is "\\srv\share\b".
        if (p.form != Form::Rooted)
            parts = components(Text(baseText).substr(b.value().rootEnd), isBackslash);
    }

    for (const Text part : components(p.rest, isSeparator)) {
        if (part == u".") continue;
        if (part == u"..") {
            // Taking "..\..\b" from "C:\a" removes "a", ignores the second "..", then adds "b",
            // giving "C:\b".
            if (!parts.empty()) parts.pop_back(); // ".." at the root stays there
            continue;
        }
        // Checked as each part is met, so "a:b\.." is refused even though the ".." would have
        // removed the part.
        if (part.find(u':') != Text::npos)
            return unusable(u"a colon may only follow a drive letter");
        parts.push_back(part);
    }
    return join(root, parts, u'\\');
}

// Any early return leaves prefix_ empty, which sends every later resolve() down the general route,
// where the base's error is reported when the base is needed.
Resolver::Resolver(std::u16string base) : base_(std::move(base)) {
    if (base_.empty()) return;
    auto full = windows_path::resolve(base_);
    if (!full.ok()) return;
    const auto b = parse(full.value());
    if (!b.ok() || b.value().form != Form::Full) return;
    const auto parts = components(Text(full.value()).substr(b.value().rootEnd), isBackslash);
    // Rejoining drops a separator at the end, which a verbatim base can still have; resolve() can
    // then add exactly one. At a root the prefix keeps its own backslash, and atRoot_ records that
    // none may be added.
    prefix_ = join(b.value().root, parts, u'\\');
    atRoot_ = parts.empty();
}

Result<std::u16string> Resolver::resolve(Text path) const {
    // Plain: no root, no drive, no colon or NUL, and no empty, "." or ".." component; resolve()
    // would keep each component as it is and put the base's in front.
    const auto plain = [&] {
        if (prefix_.empty() || path.empty() || isSeparator(path.front()) ||
            isSeparator(path.back()))
            return false;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= path.size(); ++i) {
            if (i < path.size() && !isSeparator(path[i])) {
                if (path[i] == u':' || path[i] == u'\0') return false;
                continue;
            }
            // A separator or the end of the text closes a component. An empty one, as in "a//b",
            // needs the general route to drop it.
            const Text part = path.substr(start, i - start);
            if (part.empty() || part == u"." || part == u"..") return false;
            start = i + 1;
        }
        return true;
    };
    if (!plain()) return windows_path::resolve(path, base_);
    std::u16string out;
    out.reserve(prefix_.size() + 1 + path.size());
    // With the prefix "C:\work", "parts/a.x" becomes "C:\work\parts\a.x", the same text the
    // general route would give.
    out = prefix_;
    if (!atRoot_) out += u'\\';
    for (const char16_t c : path)
        out += c == u'/' ? u'\\' : c;
    return out;
}

std::u16string folderOf(Text full) {
    const auto parsed = parse(full);
    if (!parsed.ok() || parsed.value().form != Form::Full) return {};
    const Parsed& p = parsed.value();
    const Text rest = trimmed(full, p.rootEnd);
    const std::size_t at = rest.rfind(u'\\');
    // The backslash found may belong to the root: in "C:\b.x" it is at 2, before rootEnd 3, so the
    // answer is "C:\" and not "C:".
    if (at == Text::npos || at < p.rootEnd) return p.root;
    return std::u16string(rest.substr(0, at));
}

// Returns a view into `full`, which the caller must keep alive. A bare root has no leaf and gives
// an empty view.
Text leafOf(Text full) {
    const auto parsed = parse(full);
    if (!parsed.ok() || parsed.value().form != Form::Full) return {};
    const Text rest = trimmed(full, parsed.value().rootEnd);
    if (rest.size() <= parsed.value().rootEnd) return {};
    return rest.substr(rest.rfind(u'\\') + 1);
}

// An empty result means that no relative form exists. From the folder "C:\w\asm", the target
// "C:\w\parts\a.x" shares one part, climbs once and gives "../parts/a.x".
std::u16string relative(Text target, Text folder) {
    const auto t = parse(target);
    const auto f = parse(folder);
    if (!t.ok() || !f.ok() || t.value().form != Form::Full || f.value().form != Form::Full)
        return {};
    if (t.value().verbatim != f.value().verbatim ||
        !equalIgnoringCase(t.value().root, f.value().root))
        return {};
    const auto to = components(t.value().rest, isBackslash);
    const auto from = components(f.value().rest, isBackslash);
    // Verbatim parts are taken literally; a relative form would be read back normalised.
    const auto plain = [](Text part) {
        return part != u"." && part != u".." && part.find(u'/') == Text::npos;
    };
    if (!std::ranges::all_of(to, plain) || !std::ranges::all_of(from, plain)) return {};
    std::size_t common = 0;
    // Parts are compared with their case, unlike the root. "C:\Work\a.x" seen from "C:\work" gives
    // "../Work/a.x", which resolves back to the target's own spelling.
    while (common < to.size() && common < from.size() && to[common] == from[common])
        ++common;
    if (common == to.size()) return {}; // the folder itself, or one of its parents
    std::u16string out;
    // One step up for each folder part below the common ones; none when the target lies inside the
    // folder.
    for (std::size_t i = common; i < from.size(); ++i)
        out += u"../";
    for (std::size_t i = common; i < to.size(); ++i) {
        if (i > common) out += u'/';
        out += to[i];
    }
    return out;
}

} // namespace bm::docserver::windows_path
