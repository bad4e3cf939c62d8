#pragma once
// ShowTargetForm: the program's one window and the handlers of its controls.

#include "platform/toolkit.hpp"
#include "window/target_checks.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bm::run {
struct MainModule;
}

namespace bm::window {

class ShowTargetForm final : public toolkit::EventSink {
  public:
    // Creates the window from its design, hidden.
    explicit ShowTargetForm(run::MainModule& module);
    ~ShowTargetForm() override;

    toolkit::Window& window() { return *window_; }
    toolkit::Control& control(std::u16string_view name) { return window_->control(name); }
    toolkit::Control& element(std::u16string_view group, std::int16_t index) {
        return window_->element(group, index);
    }

    void OrgFileBox_Change(std::int16_t i);
    void BrowseButton_Click(std::int16_t i);
    void SetButton_Click();

    // Once the window is shown: the rows' targets are checked and marked from now on.
    void startChecks() { checks_.start(); }
    const TargetChecks& checks() const { return checks_; }
    // NewFileBox(i) took path from the picker or a drop: the other rows whose missing file
    // lies in the same folder, or under the folder that moved (the part of the row's original
    // before the components it shares with path at the end), may follow, if the user says Yes.
    void offerRestOfFolder(std::int16_t i, const std::u16string& path);

    void click(std::u16string_view name, std::int16_t index) override;
    void change(std::u16string_view name, std::int16_t index) override;
    void drop(std::u16string_view name, std::int16_t index,
              const std::vector<toolkit::DroppedItem>& items) override;
    void viewChanged() override { checks_.viewChanged(); }
    // F8 and Shift+F8: the next (previous) row left to fix takes the focus, round the end.
    void nextToFix(std::int16_t from, bool backwards) override;

  private:
    run::MainModule& m_;
    std::unique_ptr<toolkit::Window> window_;
    TargetChecks checks_;
};

// Puts a text box's caret after its last character.
void caretToEnd(toolkit::Control& box);

} // namespace bm::window
