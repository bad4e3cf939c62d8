#pragma once
// A recording double of the toolkit seam. User actions are scripted and played inside pump();
// message boxes are recorded and can run a scripted answer.

#include "platform/process.hpp"
#include "platform/toolkit.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace bm::fakes {

class FakeToolkit;
class FakeWindow;

class FakeControl final : public toolkit::Control {
  public:
    FakeControl(FakeWindow& w, const toolkit::ControlDesign& d);

    std::u16string text() const override;
    void setText(const std::u16string& text) override;
    void setVisible(bool visible) override;
    float top() const override;
    void setTop(float twips) override;
    float left() const override;
    void setLeft(float twips) override;
    void setCaret(std::int32_t position) override;
    bool alert() const override;
    void setAlert(bool alert) override;
    bool caution() const override;
    void setCaution(bool caution) override;
    std::u16string note() const override;
    void setNote(const std::u16string& note) override;

    // What the user does: the text changes and, when it differs, the change event runs.
    void userEdit(const std::u16string& text);
    void raiseChange();

    toolkit::ControlDesign design;
    std::u16string value;
    bool isVisible = false;
    float topTwips, leftTwips;
    std::int32_t caret = 0;
    int changeEvents = 0;
    bool isAlert = false;
    bool isCaution = false;
    std::u16string noteText;

  private:
    void check(const char* op) const;
    FakeWindow& w_;
};

class FakeWindow final : public toolkit::Window {
  public:
    FakeWindow(FakeToolkit& tk, const toolkit::WindowDesign& d, toolkit::EventSink& sink);

    toolkit::Control& control(std::u16string_view name) override;
    toolkit::Control& element(std::u16string_view group, std::int16_t index) override;
    void createElement(std::u16string_view group, std::int16_t index) override;
    std::int16_t lowestIndex(std::u16string_view group) const override;
    std::int16_t highestIndex(std::u16string_view group) const override;
    toolkit::RowRange rowsInView() const override { return view; }
    // Scrolls the view as little as it takes to show the row, as the backend does.
    void focusElement(std::u16string_view group, std::int16_t index) override;
    std::u16string status() const override;
    void setStatus(const std::u16string& text) override;
    void show() override;
    void hide() override;
    bool visible() const override;
    void unload() override;
    float height() const override;
    void setHeight(float twips) override;
    void setIcon(const std::u16string& path) override;

    FakeControl& get(std::u16string_view name, std::int16_t index = 0);
    // Fails as the backend does for a name that is no group, or once the window is gone.
    void checkGroup(std::u16string_view group) const;
    // A control after the window has gone.
    FakeControl& last(std::u16string_view name, std::int16_t index = 0);
    bool has(std::u16string_view name, std::int16_t index = 0) const;
    void closeFromTitleBar();

    // Outer height = client height + this frame, in twips.
    static constexpr float FrameTwips = 570.0f;

    FakeToolkit& tk;
    toolkit::EventSink& sink;
    toolkit::WindowDesign design;
    // Hashed, so that the double's lookups don't grow with the number of rows.
    struct KeyHash {
        std::size_t operator()(const std::pair<std::u16string, std::int16_t>& k) const noexcept {
            return std::hash<std::u16string>()(k.first) * 31u + static_cast<std::size_t>(k.second);
        }
    };
    using Controls = std::unordered_map<std::pair<std::u16string, std::int16_t>,
                                        std::unique_ptr<FakeControl>, KeyHash>;
    Controls controls;
    std::set<std::u16string, std::less<>> singles, groups; // names in the design
    // The controls as they were when the window was unloaded or closed, for inspection.
    Controls gone;
    toolkit::RowRange view{1, 30}; // the rows the window shows, as a screen of rows would
    bool isVisible = false;
    // The element last given the focus by focusElement, its text selected; none: {u"", 0}.
    std::pair<std::u16string, std::int16_t> focused;
    std::u16string statusText;
    bool unloaded = false;
    bool closedByUser = false;
    int shows = 0;
    float heightTwips;
    std::u16string icon;
};

struct MessageRecord {
    std::u16string text;
    std::u16string title;
    bool ownedByWindow;
};

class FakeToolkit final : public toolkit::Toolkit {
  public:
    std::unique_ptr<toolkit::Window> createWindow(const toolkit::WindowDesign& design,
                                                  toolkit::EventSink& sink) override;
    void pump() override;
    void waitForEvent() override;
    void messageBox(const std::u16string& text, const std::u16string& title) override;
    bool askYesNo(const std::u16string& text, const std::u16string& title) override;

    // Scripted user actions, played one per pump().
    using Action = std::function<void(FakeWindow&)>;
    FakeToolkit& then(Action a);
    FakeToolkit& type(std::u16string name, std::int16_t index, std::u16string text);
    FakeToolkit& click(std::u16string name, std::int16_t index = 0);
    FakeToolkit& closeWindow();
    // Scrolls so that these rows are in view, as the scroll bar does.
    FakeToolkit& scroll(std::int16_t first, std::int16_t last);
    // F8, or Shift+F8, from the element that focusElement last focused.
    FakeToolkit& pressF8(bool backwards = false);
    // Drops these items onto a control, as the shell does.
    FakeToolkit& drop(std::u16string name, std::int16_t index,
                      std::vector<toolkit::DroppedItem> items);

    // Called for each message box, while it is open.
    std::function<void(const MessageRecord&)> onMessage;
    // Questions asked with Yes and No; the next answer is taken from the front, No when none.
    std::vector<MessageRecord> questions;
    std::deque<bool> answers;
    // Runs at the start of every pump(), before the script's next action: where answers that
    // come through the pump, such as those of file checks, are handed over.
    std::function<void()> beforePump;
    // Makes matching toolkit operations fail: (operation, control name, index).
    std::function<bool(const std::string&, std::u16string_view, std::int16_t)> failWhen;
    bool iconMissing = false;

    std::deque<Action> script;
    std::vector<MessageRecord> messages;
    std::vector<std::string> events; // "show", "hide", "unload", "wait", "pump", ...
    bool ranOutOfScript = false;
    int handlerFailures = 0; // failures that the pump stopped
    int changeNesting = 0;
    FakeWindow* window = nullptr; // the latest window; it outlives the program's handle to it
    std::vector<std::unique_ptr<FakeWindow>> windows;
    int windowsCreated = 0;
};

class FakeProcess final : public process::Process {
  public:
    std::u16string args;
    std::u16string folder = u"C:\\Program Files\\Brindlemark";
    std::u16string argumentText() const override { return args; }
    std::u16string executableFolder() const override { return folder; }
};

} // namespace bm::fakes
