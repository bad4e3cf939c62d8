/*
 * Text-only path helpers in which key builds on withoutTrailingSeparators, and the functions
 * returning views hand back slices of the caller's string, which must outlive them.
 */
#include "batch/paths.hpp"

namespace bm::batch::paths {

std::u16string key(const files::FileSystem& fs, std::u16string_view path) {
    // For comparing only: "C:/" becomes the folded form of "C:", no longer the root.
    std::u16string k = fs.fold(withoutTrailingSeparators(path));
    for (char16_t& c : k)
        if (c == u'/') c = u'\\';
    return k;
}

std::u16string_view withoutTrailingSeparators(std::u16string_view path) noexcept {
    while (!path.empty() && isSeparator(path.back()))
        path.remove_suffix(1);
    return path;
}

std::u16string_view fileName(std::u16string_view path) noexcept {
    const std::size_t last = path.find_last_of(u"\\/");
    return last == std::u16string_view::npos ? path : path.substr(last + 1);
}

bool isDocumentName(std::u16string_view name) noexcept {
    // Five is one character plus ".ipt", so a bare ".ipt" is refused and the subtractions can't
    // wrap.
    if (name.size() < 5 || name[name.size() - 4] != u'.') return false;
    char16_t ext[3];
    for (int i = 0; i < 3; ++i) {
        const char16_t c = name[name.size() - 3 + static_cast<std::size_t>(i)];
        ext[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    }
    const std::u16string_view e(ext, 3);
    return e == u"ipt" || e == u"iam" || e == u"idw";
}

std::u16string join(std::u16string_view folder, std::u16string_view name) {
    std::u16string out(folder);
    // Emptiness is tested first because back() on an empty string is undefined.
    if (out.empty() || !isSeparator(out.back())) out += u'\\';
    out += name;
    return out;
}

} // namespace bm::batch::paths
