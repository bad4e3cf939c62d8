#pragma once
// The marks of the rows' targets: whether each names an existing file, checked off the window's
// thread and answered through the pump. The checks only mark: they change no text and no state
// of the run, and a mark that can't be drawn is dropped.

#include "platform/file_system.hpp"
#include "platform/toolkit.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace bm::run {
struct MainModule;
}

namespace bm::window {

class TargetChecks final : public filecheck::CheckSink {
  public:
    // How long typing must pause before the new target is checked.
    static constexpr std::chrono::milliseconds TypingPause{400};
    // Rows' checks asked and not yet answered, at most. The rest are asked as answers come
    // back, so that no message holds the window's thread for long however many rows there
    // are, and the rows nearest the view when an answer comes are the next ones asked.
    static constexpr std::size_t Slice = 128;

    TargetChecks(run::MainModule& module, toolkit::Window& window);
    TargetChecks(const TargetChecks&) = delete;
    TargetChecks& operator=(const TargetChecks&) = delete;
    // Answers still on their way are dropped.
    ~TargetChecks() override;

    // Starts checking every row's targets, the rows in view first; the window is shown by then.
    void start();
    // Cancels every check asked or still to ask; nothing is marked from now on.
    void stop() noexcept;
    // The rows in view changed: the checks still waiting favour the new ones.
    void viewChanged() noexcept;
    // NewFileBox(i) changed; it is checked after `after`, a later change replacing the check.
    // The user's own change goes ahead of every row's check.
    void newTargetChanged(std::int16_t i, std::chrono::milliseconds after) noexcept;
    // What the answer for OrgFileNames(i) was; none while it is on its way.
    std::optional<filecheck::Answer> original(std::int16_t i) const;
    // What the answer for the text of NewFileBox(i) was, the original's while the box holds
    // the original; none while it is on its way.
    std::optional<filecheck::Answer> newTarget(std::int16_t i) const;

    // The rows left to fix: those whose new target, as last answered, is missing or can't be
    // reached. They make the status line, which is shown only while there are any.
    std::size_t missingCount() const noexcept { return missing_; }
    std::size_t unreachableCount() const noexcept { return toFix_.size() - missing_; }
    // The next row left to fix after `from` (before it, backwards), round the end; none when
    // no row is left. `from` need not be a row left to fix, nor a row at all (0).
    std::optional<std::int16_t> nextToFix(std::int16_t from, bool backwards) const;

    void checked(std::uint64_t ticket, filecheck::Answer answer) override;

  private:
    struct Open {
        std::int16_t row;
        bool original; // else the new target
        std::u16string path;
    };
    void ask(std::int16_t row, bool original, const std::u16string& path, filecheck::Order order,
             std::chrono::milliseconds after);
    // Asks the pending rows nearest the view until Slice of them are open.
    void refill();
    void askRow(std::int16_t row);
    void markNew(std::int16_t row, filecheck::Answer answer);
    void markOriginal(std::int16_t row, filecheck::Answer answer);
    void showLeft();

    run::MainModule& m_;
    toolkit::Window& window_;
    bool started_ = false, stopped_ = false;
    std::uint64_t nextTicket_ = 1;
    std::unordered_map<std::uint64_t, Open> open_;
    std::size_t openRows_ = 0;       // open checks of the rows' originals
    std::set<std::int16_t> pending_; // rows not asked yet
    toolkit::RowRange view_;
    std::unordered_map<std::int16_t, std::uint64_t> newCheck_; // the open check of each new box
    std::unordered_map<std::int16_t, filecheck::Answer> originals_, news_;
    std::map<std::int16_t, bool> toFix_; // row -> missing (else unreachable)
    std::size_t missing_ = 0;
    std::int32_t rows_ = 0;
    std::u16string statusShown_;
};

} // namespace bm::window
