/*
 * Answers questions about files from path tables that a test fills, and keeps asynchronous checks
 * open until the test has them answered. open_ holds the requests by ticket and order_ the same
 * tickets in the order asked, so the two must change together. Answers go to the sink, while
 * lookNow and filesIn reply at once.
 */
#include "doubles/fake_file_system.hpp"

#include "platform/failure.hpp"

#include <algorithm>

namespace bm::fakes {

using filecheck::Answer;

char16_t foldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    // é (0xE9) becomes É (0xC9); 0xF7 is the division sign and has no capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    return c;
}

bool FakeFileSystem::sameName(const std::u16string& a, const std::u16string& b) const {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) {
               return foldCase(x) == foldCase(y);
           });
}

void FakeFileSystem::check(std::uint64_t ticket, const std::u16string& path, filecheck::Order order,
                           std::chrono::milliseconds after) {
    requests.push_back({ticket, path, after, order});
    // A ticket asked again replaces its request and moves to the end.
    if (open_.erase(ticket)) order_.erase(std::find(order_.begin(), order_.end(), ticket));
    open_.emplace(ticket, requests.back());
    order_.push_back(ticket);
}

void FakeFileSystem::cancel(std::uint64_t ticket) {
    cancelled.push_back(ticket);
    if (open_.erase(ticket)) order_.erase(std::find(order_.begin(), order_.end(), ticket));
}

Answer FakeFileSystem::existence(const std::u16string& path) const {
    auto matches = [&](const std::set<std::u16string>& set) {
        return std::any_of(set.begin(), set.end(),
                           [&](const std::u16string& p) { return sameName(p, path); });
    };
    // The first match wins, so a path in both unreachable and files is Unreachable.
    if (matches(unreachable)) return Answer::Unreachable;
    if (matches(uncertain)) return Answer::CantTell;
    return matches(files) ? Answer::Exists : Answer::Missing;
}

void FakeFileSystem::answerAll() {
    while (!order_.empty()) {
        const std::uint64_t ticket = order_.front();
        order_.erase(order_.begin());
        // Copied and removed before the sink is called, because the sink may ask or cancel checks.
        // Those it adds are answered in this loop too.
        const Request r = open_.at(ticket);
        open_.erase(ticket);
        if (sink_) sink_->checked(ticket, existence(r.path));
    }
}

bool FakeFileSystem::answer(const std::u16string& path, Answer existence) {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        if (open_.at(*it).path != path) continue;
        const std::uint64_t ticket = *it;
        // Turns the reverse iterator into a forward one at the same element; plain base() would be
        // one past it.
        order_.erase(std::next(it).base());
        open_.erase(ticket);
        if (sink_) sink_->checked(ticket, existence);
        return true;
    }
    return false;
}

std::vector<std::u16string> FakeFileSystem::openPaths() const {
    std::vector<std::u16string> out;
    for (const std::uint64_t t : order_)
        out.push_back(open_.at(t).path);
    return out;
}

Answer FakeFileSystem::lookNow(const std::u16string& path) {
    looked.push_back(path);
    return existence(path);
}

std::vector<std::u16string> FakeFileSystem::filesIn(const std::u16string& folder) {
    listed.push_back(folder);
    auto under = [&](const std::u16string& p) {
        return p.size() >= folder.size() && sameName(p.substr(0, folder.size()), folder);
    };
    const bool there = std::any_of(folders.begin(), folders.end(), under) ||
                       std::any_of(files.begin(), files.end(), under);
    // Tested before unreadableFolders, so a folder listed only there is not found.
    if (!there) throw Failure(hr::PathNotFound, u"The system cannot find the path specified.");
    for (const auto& f : unreadableFolders)
        if (sameName(f, folder)) throw Failure(hr::AccessDenied, u"Access is denied.");
    std::vector<std::u16string> out;
    for (const auto& p : files) {
        if (p.size() <= folder.size() || !sameName(p.substr(0, folder.size()), folder)) continue;
        const std::u16string rest = p.substr(folder.size());
        // Only direct children count: under C:\a\, C:\a\b\y.txt is left out.
        if (rest.find(u'\\') == std::u16string::npos) out.push_back(rest);
    }
    return out;
}

} // namespace bm::fakes
