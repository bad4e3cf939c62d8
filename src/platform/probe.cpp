/*
 * Works on the path's text alone and keeps no state. rootOf strips a device prefix, passes server
 * paths to shareRoot and otherwise looks for a drive. Roots come out with backslashes and raised
 * letters, so plain string comparison matches them. deadlineResult picks its answer by that root.
 */
#include "platform/probe.hpp"

#include "platform/decimal.hpp"

namespace bm::probe {

namespace {

bool separator(char16_t c) noexcept {
    return c == u'\\' || c == u'/';
}

// Only a to z change: roots that differ in the case of other letters, such as é, stay different.
char16_t upper(char16_t c) noexcept {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
}

// The end of the next component from `from`: the position of the next separator, or the end.
std::size_t componentEnd(std::u16string_view path, std::size_t from) noexcept {
    while (from < path.size() && !separator(path[from]))
        ++from;
    return from;
}

std::u16string shareRoot(std::u16string_view rest) {
    // rest is "server\share\..." after the leading "\\".
    const std::size_t server = componentEnd(rest, 0);
    // A server needs a separator after it: "server" alone gives no root, nor does "server\" with
    // an empty share below.
    if (server == 0 || server >= rest.size()) return {};
    const std::size_t share = componentEnd(rest, server + 1);
    if (share == server + 1) return {};
    std::u16string root = u"\\\\";
    for (std::size_t i = 0; i < share; ++i)
        root += separator(rest[i]) ? u'\\' : upper(rest[i]);
    return root;
}

} // namespace

std::u16string rootOf(std::u16string_view path) {
    if (path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
        (path[2] == u'?' || path[2] == u'.') && separator(path[3])) {
        const std::u16string_view rest = path.substr(4);
        // "\\?\UNC\srv\data\f" leaves "srv\data\f" here and gives "\\SRV\DATA", as "\\srv\data\f"
        // does.
        if (rest.size() >= 4 && upper(rest[0]) == u'U' && upper(rest[1]) == u'N' &&
            upper(rest[2]) == u'C' && separator(rest[3]))
            return shareRoot(rest.substr(4));
        path = rest;
    } else if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        return shareRoot(path.substr(2));
    }
    if (path.size() >= 2 && path[1] == u':') return {upper(path[0]), u':'};
    return {};
}

bool isShare(std::u16string_view root) noexcept {
    return root.size() >= 2 && root[0] == u'\\' && root[1] == u'\\';
}

Result deadlineResult(std::u16string_view path, std::chrono::milliseconds deadline) {
    // Whole seconds read as such: 5000 gives "5 s", 1500 gives "1500 ms".
    const std::u16string span = deadline.count() % 1000 == 0
                                    ? decimal(deadline.count() / 1000) + u" s"
                                    : decimal(deadline.count()) + u" ms";
    if (isShare(rootOf(path)))
        return {Answer::Unreachable, u"The location gave no answer within " + span + u"."};
    return {Answer::CantTell, u"The check took longer than " + span + u"."};
}

} // namespace bm::probe
