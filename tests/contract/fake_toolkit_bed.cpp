// The toolkit contract's bed natively: the fake toolkit, with the user's hand scripted into its
// pump.

#include "contract/toolkit_contract.hpp"
#include "doubles/fake_toolkit.hpp"

#include <gtest/gtest.h>

namespace bm::contract {
namespace {

using fakes::FakeControl;
using fakes::FakeWindow;

// Plays the user by queueing closures in the fake toolkit; each is later handed a window, checks
// its title, finds a control by its text and drives the control or the window's sink. Yes-or-no
// answers go to a separate queue, and focusedText() reads the present state at once.
class FakeToolkitBed final : public ToolkitBed {
  public:
    toolkit::Toolkit& toolkit() override { return tk_; }

    void userClick(const std::u16string& title, const std::u16string& caption) override {
        // Captures by value, because the closure runs after the arguments of this call may be
        // gone.
        act(title, [caption](FakeWindow& w) {
            FakeControl& c = find(w, toolkit::ControlKind::Button, caption);
            w.sink.click(c.design.name, c.design.groupIndex);
        });
    }
    void userType(const std::u16string& title, const std::u16string& boxText,
                  char16_t character) override {
        act(title, [boxText, character](FakeWindow& w) {
            // The character goes at the end of the text: "Bol" and 't' give an edit to "Bolt".
            find(w, toolkit::ControlKind::TextBox, boxText).userEdit(boxText + character);
        });
    }
    void userClose(const std::u16string& title) override {
        act(title, [](FakeWindow& w) { w.closeFromTitleBar(); });
    }
    // Queued at the call and not through act(), so the title is not compared.
    void userAnswer(const std::u16string&, bool yes) override { tk_.answers.push_back(yes); }
    void userDrop(const std::u16string& title, const std::u16string& boxText,
                  const std::vector<std::u16string>& paths) override {
        act(title, [boxText, paths](FakeWindow& w) {
            FakeControl& box = find(w, toolkit::ControlKind::TextBox, boxText);
            std::vector<toolkit::DroppedItem> items;
            for (const auto& p : paths)
                items.push_back({p, false});
            // A box that takes no files ignores the drop quietly; a missing box makes find()
            // throw.
            if (box.design.acceptsFiles) w.sink.drop(box.design.name, box.design.groupIndex, items);
        });
    }

    std::u16string focusedText(const std::u16string& title) override {
        const FakeWindow* w = tk_.window;
        // Empty also stands for no window, another title or no focus.
        if (!w || w->design.title != title || w->focused.first.empty()) return u"";
        const auto it = w->controls.find(w->focused);
        return it == w->controls.end() ? u"" : it->second->value;
    }

  private:
    void act(const std::u16string& title, std::function<void(FakeWindow&)> action) {
        tk_.then([title, action](FakeWindow& w) {
            if (w.design.title != title) {
                ADD_FAILURE() << "no window with that title";
                return;
            }
            action(w);
        });
    }
    // Matches the present value, so after typing a box must be sought by its new text. The first
    // match wins.
    static FakeControl& find(FakeWindow& w, toolkit::ControlKind kind, const std::u16string& text) {
        for (auto& [key, c] : w.controls)
            if (c->design.kind == kind && c->value == text) return *c;
        throw Failure(hr::Fail, u"no such control on the screen");
    }

    fakes::FakeToolkit tk_;
};

} // namespace

std::unique_ptr<ToolkitBed> makeToolkitBed() {
    return std::make_unique<FakeToolkitBed>();
}

} // namespace bm::contract
