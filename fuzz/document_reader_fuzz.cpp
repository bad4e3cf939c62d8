// Fuzzes the replacement server's document reader and its path rules.
// - Document: any input must come back either as a document that survives a write and a second
//   read unchanged, and whose paths can be rewritten in its own text, or as a failure of one of
//   the two reading kinds with a description.
// - Paths: the first line of the input is a path, the second a folder. A path resolves to a
//   full path that resolves to itself and has a folder, or fails with a description; a relative
//   form of it against the folder reads back as the same file. Resolving it with a Resolver of
//   the folder gives the same.

#include "docserver/document.hpp"
#include "docserver/text.hpp"
#include "docserver/windows_path.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace bm::docserver;

[[noreturn]] void broken(const char* what) {
    __builtin_trap();
    (void)what;
}

bool same(const Document& a, const Document& b) {
    if (a.kind != b.kind || a.identity != b.identity || a.references.size() != b.references.size())
        return false;
    for (std::size_t i = 0; i < a.references.size(); ++i) {
        const auto& x = a.references[i];
        const auto& y = b.references[i];
        if (x.path != y.path || x.expects != y.expects || x.kind != y.kind) return false;
    }
    return true;
}

void document(std::string_view text) {
    const auto parsed = parseDocument(text);
    if (!parsed.ok()) {
        const auto& e = parsed.error();
        if (e.code != code::NotADocument && e.code != code::Malformed) broken("unexpected code");
        if (e.description.empty()) broken("failure without a description");
        return;
    }
    const std::string written = serializeDocument(parsed.value());
    const auto again = parseDocument(written);
    if (!again.ok()) broken("a written document does not read back");
    if (!same(parsed.value(), again.value())) broken("a written document reads back changed");

    std::vector<std::string> paths;
    for (const auto& reference : parsed.value().references)
        paths.push_back(reference.path);
    const auto unchanged = rewritePaths(text, paths);
    if (!unchanged.ok() || unchanged.value() != text) broken("an unchanged rewrite changed bytes");
    for (auto& path : paths)
        path = "Sub \"x\"\\" + path;
    const auto rewritten = rewritePaths(text, paths);
    if (!rewritten.ok()) broken("a document's paths cannot be rewritten");
    const auto reread = parseDocument(rewritten.value());
    if (!reread.ok() || reread.value().references.size() != paths.size())
        broken("a rewritten document does not read back");
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (reread.value().references[i].path != paths[i]) broken("a rewritten path differs");
}

bool sameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

void path(std::string_view text) {
    namespace wp = windows_path;
    const std::size_t line = text.find('\n');
    const std::u16string given = toUtf16Lossy(text.substr(0, line));
    const std::u16string folderText =
        line == std::string_view::npos ? std::u16string() : toUtf16Lossy(text.substr(line + 1));
    const auto folder = wp::resolve(folderText);
    const std::u16string base = folder.ok() ? folder.value() : std::u16string();

    const auto full = wp::resolve(given, base);
    // The shortcut of many paths against one folder, against its unresolved text as well.
    for (const std::u16string& against : {base, folderText}) {
        const auto general = against == base ? full : wp::resolve(given, against);
        const auto fast = wp::Resolver(against).resolve(given);
        if (fast.ok() != general.ok() ||
            (fast.ok() ? fast.value() != general.value()
                       : fast.error().description != general.error().description))
            broken("the resolver's shortcut gives another result");
    }
    if (!full.ok()) {
        if (full.error().code != code::InvalidArg || full.error().description.empty())
            broken("a path fails without a clear description");
        return;
    }
    const std::u16string& result = full.value();
    const auto again = wp::resolve(result);
    if (!again.ok() || again.value() != result) broken("a full path does not resolve to itself");
    const std::u16string parent = wp::folderOf(result);
    if (parent.empty() || parent.size() > result.size() || !result.starts_with(parent))
        broken("a full path has no folder of its own");
    const auto parentAgain = wp::resolve(parent);
    if (!parentAgain.ok() || parentAgain.value() != parent) broken("a folder is not full");
    if (!result.starts_with(u"\\\\?\\")) {
        if (result.find(u'/') != std::u16string::npos) broken("a forward slash is left");
        if (result.find(u"\\.\\") != std::u16string::npos || result.ends_with(u"\\.") ||
            result.find(u"\\..\\") != std::u16string::npos || result.ends_with(u"\\.."))
            broken("a dot component is left");
    }
    if (!base.empty()) {
        const std::u16string relative = wp::relative(result, base);
        if (!relative.empty()) {
            const auto back = wp::resolve(relative, base);
            if (!back.ok() || !sameIgnoringAsciiCase(back.value(), result))
                broken("a relative form names another file");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    document(text);
    path(text);
    return 0;
}
