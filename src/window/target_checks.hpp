#pragma once
// The marks of the rows' targets: whether each names an existing file, checked off the window's
// thread and answered through the pump. The checks only mark: they change no text and no state
// of the run, and a mark that can't be drawn is dropped.

#include "platform/file_system.hpp"
#include "platform/toolkit.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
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

    TargetChecks(run::MainModule& module, toolkit::Window& window);
    TargetChecks(const TargetChecks&) = delete;
    TargetChecks& operator=(const TargetChecks&) = delete;
    // Answers still on their way are dropped.
    ~TargetChecks() override;

    // Checks every row's original target; the window is shown by then.
    void start();
    // NewFileBox(i) changed; it is checked after `after`, a later change replacing the check.
    void newTargetChanged(std::int16_t i, std::chrono::milliseconds after) noexcept;
    // What the answer for OrgFileNames(i) was; none while it is on its way.
    std::optional<filecheck::Existence> original(std::int16_t i) const;

    void checked(std::uint64_t ticket, filecheck::Existence answer) override;

  private:
    struct Open {
        std::int16_t row;
        bool original; // else the new target
        std::u16string path;
    };
    void ask(std::int16_t row, bool original, const std::u16string& path,
             std::chrono::milliseconds after);
    void markNew(std::int16_t row, filecheck::Existence answer);
    void markOriginal(std::int16_t row, filecheck::Existence answer);

    run::MainModule& m_;
    toolkit::Window& window_;
    bool started_ = false;
    std::uint64_t nextTicket_ = 1;
    std::unordered_map<std::uint64_t, Open> open_;
    std::unordered_map<std::int16_t, std::uint64_t> newCheck_; // the open check of each new box
    std::unordered_map<std::int16_t, filecheck::Existence> originals_;
};

} // namespace bm::window
