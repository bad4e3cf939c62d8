#include "window/target_checks.hpp"

#include "run/main_module.hpp"
#include "run/messages.hpp"
#include "window/design.hpp"

namespace bm::window {

using filecheck::Existence;

namespace {

// Draws a target box as its answer says; the number of the row goes with its original target.
void mark(toolkit::Control& box, Existence answer) {
    box.setAlert(answer == Existence::Missing);
    box.setNote(answer == Existence::Missing     ? run::message::FileNotFound
                : answer == Existence::Uncertain ? run::message::FileUnchecked
                                                 : u"");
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
    for (std::int32_t i = lowest; i <= highest; ++i) {
        const auto row = static_cast<std::int16_t>(i);
        if (i < 1 || static_cast<std::size_t>(i) >= m_.OrgFileNames.size()) continue;
        const std::u16string& path = m_.OrgFileNames[static_cast<std::size_t>(i)];
        try {
            ask(row, true, path, {});
            // A new target still equal to the original is marked by the original's answer.
            if (window_.element(NewFileBox, row).text() != path) newTargetChanged(row, {});
        } catch (...) {
            // That row goes unmarked; the others are still checked.
        }
    }
}

void TargetChecks::ask(std::int16_t row, bool original, const std::u16string& path,
                       std::chrono::milliseconds after) {
    const std::uint64_t ticket = nextTicket_++;
    open_[ticket] = Open{row, original, path};
    if (!original) newCheck_[row] = ticket;
    try {
        m_.files.check(ticket, path, after);
    } catch (...) {
        open_.erase(ticket);
        if (!original) newCheck_.erase(row);
        throw;
    }
}

void TargetChecks::newTargetChanged(std::int16_t i, std::chrono::milliseconds after) noexcept {
    if (!started_) return;
    try {
        if (const auto it = newCheck_.find(i); it != newCheck_.end()) {
            m_.files.cancel(it->second);
            open_.erase(it->second);
            newCheck_.erase(it);
        }
        const std::u16string text = window_.element(NewFileBox, i).text();
        if (text == m_.orgFileName(i)) {
            // Back to the original: its answer holds, or is on its way.
            if (const auto known = original(i)) markNew(i, *known);
            return;
        }
        ask(i, false, text, after);
    } catch (...) {
        // A mark is help, never a step of the run: a box that can't be read stays as it is.
    }
}

std::optional<Existence> TargetChecks::original(std::int16_t i) const {
    const auto it = originals_.find(i);
    if (it == originals_.end()) return std::nullopt;
    return it->second;
}

void TargetChecks::checked(std::uint64_t ticket, Existence answer) {
    const auto it = open_.find(ticket);
    if (it == open_.end()) return; // replaced or cancelled since
    const Open done = std::move(it->second);
    open_.erase(it);
    try {
        if (done.original) {
            originals_[done.row] = answer;
            markOriginal(done.row, answer);
            if (!newCheck_.contains(done.row) &&
                window_.element(NewFileBox, done.row).text() == done.path)
                markNew(done.row, answer);
        } else {
            newCheck_.erase(done.row);
            if (window_.element(NewFileBox, done.row).text() == done.path)
                markNew(done.row, answer);
        }
    } catch (...) {
        // The window is gone, or the row: nothing is left to mark.
    }
}

void TargetChecks::markOriginal(std::int16_t row, Existence answer) {
    window_.element(NumLabel, row).setAlert(answer == Existence::Missing);
    mark(window_.element(OrgFileBox, row), answer);
}

void TargetChecks::markNew(std::int16_t row, Existence answer) {
    mark(window_.element(NewFileBox, row), answer);
}

} // namespace bm::window
