#pragma once
// ShowTargetForm: the program's one window and the handlers of its controls.

#include "platform/toolkit.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

    void click(std::u16string_view name, std::int16_t index) override;
    void change(std::u16string_view name, std::int16_t index) override;

  private:
    run::MainModule& m_;
    std::unique_ptr<toolkit::Window> window_;
};

// Puts a text box's caret after its last character.
void caretToEnd(toolkit::Control& box);

} // namespace bm::window
