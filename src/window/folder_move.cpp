/*
 * Finds which leading folder differs between two full paths, then applies the same exchange to
 * other paths. Both public functions cut paths into root and components with splitFull, compare
 * them through the caller's SameName and rebuild the result with joined. A path without a drive or
 * share root gives no result.
 */
#include "window/folder_move.hpp"

#include "platform/path_rules.hpp"

#include <vector>

namespace bm::window {

namespace {

struct Split {
    std::u16string root; // its last separator included
    std::vector<std::u16string> parts;
};

// A full path by drive or share; the long forms are made short by the normal form first.
std::optional<Split> splitFull(std::u16string_view path) {
    const std::u16string n = pathrules::normal(path);
    const pathrules::Root root = pathrules::rootOf(n);
    if (root.kind != pathrules::RootKind::Drive && root.kind != pathrules::RootKind::Unc)
        return std::nullopt;
    Split s{n.substr(0, root.size), {}};
    // Every root ends in a separator from here on, so roots compare alike and joined can append
    // the first component directly.
    if (s.root.empty() || !pathrules::isSeparator(s.root.back())) s.root += u'\\';
    for (const std::u16string_view part : pathrules::split(n))
        s.parts.emplace_back(part);
    return s;
}

// Joins the root and the first count components; count must not exceed their number. With count 0,
// "C:\" is 3 characters long and keeps its separator.
std::u16string joined(const Split& s, std::size_t count) {
    std::u16string out = s.root;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out += u'\\';
        out += s.parts[k];
    }
    // A share's root is named without its last separator, as a drive's folder is.
    if (count == 0 && out.size() > 3 && pathrules::isSeparator(out.back())) out.pop_back();
    return out;
}

} // namespace

std::optional<PrefixSwap> prefixSwap(std::u16string_view original, std::u16string_view chosen,
                                     const SameName& same) {
    const auto o = splitFull(original);
    const auto c = splitFull(chosen);
    if (!o || !c || o->parts.empty() || c->parts.empty()) return std::nullopt;
    std::size_t tail = 0;
    // Counts equal components backwards from the file name, stopping when the shorter path is used
    // up.
    while (tail < o->parts.size() && tail < c->parts.size() &&
           same(o->parts[o->parts.size() - 1 - tail], c->parts[c->parts.size() - 1 - tail]))
        ++tail;
    if (tail == 0) return std::nullopt;
    const std::size_t oldCount = o->parts.size() - tail, newCount = c->parts.size() - tail;
    // A different depth or root already proves a move; only otherwise are the leading components
    // compared.
    bool moved = oldCount != newCount || !same(o->root, c->root);
    for (std::size_t k = 0; !moved && k < oldCount; ++k)
        moved = !same(o->parts[k], c->parts[k]);
    if (!moved) return std::nullopt;
    return PrefixSwap{joined(*o, oldCount), joined(*c, newCount)};
}

std::optional<std::u16string> swapped(std::u16string_view path, const PrefixSwap& swap,
                                      const SameName& same) {
    const auto p = splitFull(path);
    const auto from = splitFull(swap.from);
    const auto to = splitFull(swap.to);
    // The path must be deeper than the old folder, so the folder itself is never swapped.
    if (!p || !from || !to || p->parts.size() <= from->parts.size() || !same(p->root, from->root))
        return std::nullopt;
    // Whole components are compared, so "C:\Old" doesn't match "C:\Older\a.ipt".
    for (std::size_t k = 0; k < from->parts.size(); ++k)
        if (!same(p->parts[k], from->parts[k])) return std::nullopt;
    Split out = *to;
    // Swapping "C:\Old" for "D:\New\X" in "C:\Old\Sub\a.ipt" appends "Sub" and "a.ipt", giving
    // "D:\New\X\Sub\a.ipt".
    out.parts.insert(out.parts.end(),
                     p->parts.begin() + static_cast<std::ptrdiff_t>(from->parts.size()),
                     p->parts.end());
    return joined(out, out.parts.size());
}

} // namespace bm::window
