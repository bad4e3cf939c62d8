#include "window/target_checks.hpp"

#include "run/main_module.hpp"
#include "run/messages.hpp"
#include "window/design.hpp"

#include <vector>

namespace bm::window {

using filecheck::Answer;
using filecheck::Order;

namespace {

// Missing in the alert colour; a location that can't be reached, or a file that can't be
// checked, in the caution colour. The note says which, so that colour is never alone.
void mark(toolkit::Control& c, Answer answer) {
    c.setAlert(answer == Answer::Missing);
    c.setCaution(answer == Answer::Unreachable || answer == Answer::CantTell);
}

void markBox(toolkit::Control& box, Answer answer) {
    mark(box, answer);
    box.setNote(answer == Answer::Missing       ? run::message::FileNotFound
                : answer == Answer::Unreachable ? run::message::LocationUnreachable
                : answer == Answer::Exists      ? u""
                                                : run::message::FileUnchecked);
}

} // namespace

TargetChecks::TargetChecks(run::MainModule& module, toolkit::Window& window)
    : m_(module), window_(window) {}

TargetChecks::~TargetChecks() {
    if (!started_) return;
    m_.files.setSink(nullptr);
    for (const auto& [ticket, open] : open_)
        m_.files.cancel(ticket);
}

void TargetChecks::start() {
    if (started_) return;
    started_ = true;
    m_.files.setSink(this);
    const std::int16_t lowest = window_.lowestIndex(OrgFileBox);
    const std::int16_t highest = window_.highestIndex(OrgFileBox);
    // Rows go in order of their index; the set's hint makes that linear.
    for (std::int32_t i = std::max<std::int32_t>(lowest, 1); i <= highest; ++i) {
        if (static_cast<std::size_t>(i) >= m_.OrgFileNames.size()) break;
        pending_.emplace_hint(pending_.end(), static_cast<std::int16_t>(i));
    }
    rows_ = static_cast<std::int32_t>(pending_.size());
    viewChanged();
}

void TargetChecks::stop() noexcept {
    stopped_ = true;
    pending_.clear();
    try {
        for (const auto& [ticket, open] : open_)
            m_.files.cancel(ticket);
    } catch (...) {
        // A check that can't be cancelled only marks a window that is about to close.
    }
    open_.clear();
    newCheck_.clear();
    openRows_ = 0;
}

void TargetChecks::viewChanged() noexcept {
    if (!started_ || stopped_) return;
    try {
        view_ = window_.rowsInView();
        m_.files.setView(view_.first, view_.last);
    } catch (...) {
        // The order is a help: without the view, the rows go from the top.
    }
    try {
        refill();
    } catch (...) {
        // The rows not asked yet are asked with the next answer.
    }
}

void TargetChecks::refill() {
    while (openRows_ < Slice && !pending_.empty()) {
        // The pending row nearest the view: in it, else the nearer of those around it, the one
        // below on a tie.
        auto it = pending_.lower_bound(view_.first);
        if (it == pending_.end() || *it > view_.last) {
            if (it == pending_.end()) {
                it = std::prev(it);
            } else if (it != pending_.begin()) {
                const auto before = std::prev(it);
                if (view_.first - *before < *it - view_.last) it = before;
            }
        }
        const std::int16_t row = *it;
        pending_.erase(it);
        askRow(row);
    }
}

void TargetChecks::askRow(std::int16_t row) {
    try {
        const std::u16string& path = m_.OrgFileNames[static_cast<std::size_t>(row)];
        ask(row, true, path, Order{row, false}, {});
        ++openRows_;
        // A new target still equal to the original is marked by the original's answer.
        if (window_.element(NewFileBox, row).text() != path && !newCheck_.contains(row) &&
            !news_.contains(row)) {
            const std::u16string text = window_.element(NewFileBox, row).text();
            ask(row, false, text, Order{row, false}, {});
        }
    } catch (...) {
        // That row goes unmarked; the others are still checked.
    }
}

void TargetChecks::ask(std::int16_t row, bool original, const std::u16string& path, Order order,
                       std::chrono::milliseconds after) {
    const std::uint64_t ticket = nextTicket_++;
    open_[ticket] = Open{row, original, path};
    if (!original) newCheck_[row] = ticket;
    try {
        m_.files.check(ticket, path, order, after);
    } catch (...) {
        open_.erase(ticket);
        if (!original) newCheck_.erase(row);
        throw;
    }
}

void TargetChecks::newTargetChanged(std::int16_t i, std::chrono::milliseconds after) noexcept {
    if (!started_ || stopped_) return;
    try {
        if (const auto it = newCheck_.find(i); it != newCheck_.end()) {
            m_.files.cancel(it->second);
            open_.erase(it->second);
            newCheck_.erase(it);
        }
        news_.erase(i);
        const std::u16string text = window_.element(NewFileBox, i).text();
        if (text == m_.orgFileName(i)) {
            // Back to the original: its answer holds, or is on its way.
            if (const auto known = original(i)) markNew(i, *known);
            return;
        }
        ask(i, false, text, Order{i, true}, after);
    } catch (...) {
        // A mark is help, never a step of the run: a box that can't be read stays as it is.
    }
}

std::optional<Answer> TargetChecks::original(std::int16_t i) const {
    const auto it = originals_.find(i);
    if (it == originals_.end()) return std::nullopt;
    return it->second;
}

std::optional<Answer> TargetChecks::newTarget(std::int16_t i) const {
    if (const auto it = news_.find(i); it != news_.end()) return it->second;
    if (newCheck_.contains(i)) return std::nullopt;
    return original(i);
}

void TargetChecks::checked(std::uint64_t ticket, Answer answer) {
    const auto it = open_.find(ticket);
    if (it == open_.end()) return; // replaced or cancelled since
    const Open done = std::move(it->second);
    open_.erase(it);
    try {
        if (done.original) {
            --openRows_;
            originals_[done.row] = answer;
            markOriginal(done.row, answer);
            if (!newCheck_.contains(done.row) && !news_.contains(done.row) &&
                window_.element(NewFileBox, done.row).text() == done.path)
                markNew(done.row, answer);
        } else {
            newCheck_.erase(done.row);
            if (window_.element(NewFileBox, done.row).text() == done.path) {
                news_[done.row] = answer;
                markNew(done.row, answer);
            }
        }
    } catch (...) {
        // The window is gone, or the row: nothing is left to mark.
    }
    if (done.original) {
        try {
            refill();
        } catch (...) {
        }
    }
}

void TargetChecks::markOriginal(std::int16_t row, Answer answer) {
    markBox(window_.element(OrgFileBox, row), answer);
}

// The row's number goes with its new target, so that a fixed row looks fixed.
void TargetChecks::markNew(std::int16_t row, Answer answer) {
    if (const auto it = toFix_.find(row); it != toFix_.end()) {
        if (it->second) --missing_;
        toFix_.erase(it);
    }
    if (answer == Answer::Missing || answer == Answer::Unreachable) {
        toFix_.emplace(row, answer == Answer::Missing);
        if (answer == Answer::Missing) ++missing_;
    }
    showLeft();
    markBox(window_.element(NewFileBox, row), answer);
    mark(window_.element(NumLabel, row), answer);
}

void TargetChecks::showLeft() {
    const std::u16string text = run::message::leftToFix(
        static_cast<std::int32_t>(missing_), static_cast<std::int32_t>(unreachableCount()), rows_);
    if (text == statusShown_) return;
    statusShown_ = text;
    try {
        window_.setStatus(text);
    } catch (...) {
        // The line is help: the rows' own marks still say it.
    }
}

std::optional<std::int16_t> TargetChecks::nextToFix(std::int16_t from, bool backwards) const {
    if (toFix_.empty()) return std::nullopt;
    if (!backwards) {
        const auto it = toFix_.upper_bound(from);
        return it == toFix_.end() ? toFix_.begin()->first : it->first;
    }
    const auto it = toFix_.lower_bound(from);
    return it == toFix_.begin() ? toFix_.rbegin()->first : std::prev(it)->first;
}

} // namespace bm::window
