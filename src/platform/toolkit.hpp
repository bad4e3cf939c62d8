#pragma once
// The toolkit seam: one top-level window built from a design table, its controls and indexed
// groups, the event pump and modal message boxes. No platform headers.

#include "platform/failure.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::toolkit {

enum class ControlKind { Label, TextBox, Button };

struct FontDesign {
    std::u16string face;
    float points = 0;
    int weight = 400; // 700 is bold
};

// One control of the design. Positions and sizes are twips from the client area's top left.
struct ControlDesign {
    ControlKind kind;
    std::u16string name;
    std::int16_t groupIndex; // 0: a single control; otherwise the element's index in its group
    std::u16string caption;  // caption of a label or button, text of a text box
    int left, top, width, height;
    int tabIndex;
    std::optional<FontDesign> font; // none: the window's default font
    // What a screen reader calls the control; %1 stands for the element's index.
    std::u16string accessibleName = {};
    // Text boxes: a file dropped onto it from the shell raises the drop event.
    bool acceptsFiles = false;
};

// A colour by its red, green and blue, 0 to 255 each.
struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// What a row's two marks are drawn in (Control::setAlert, Control::setCaution).
struct MarkColours {
    Colour alert, caution;
};

struct WindowDesign {
    std::u16string name;
    std::u16string title;
    int clientWidth, clientHeight; // twips
    std::vector<ControlDesign> controls;
    MarkColours marks = {};
};

// One item dropped onto a control from the shell.
struct DroppedItem {
    std::u16string path;
    bool folder;
};

// Indexes of rows, the elements of the window's groups: from first to last, both included.
struct RowRange {
    std::int16_t first = 0, last = -1; // none when last < first
};

// Receives the events of the window's controls. The toolkit calls it from pump() for the
// user's actions, and synchronously from Control::setText when the program changes a text.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void click(std::u16string_view name, std::int16_t index) = 0;
    virtual void change(std::u16string_view name, std::int16_t index) = 0;
    // Items dropped onto a control whose design accepts files, from pump().
    virtual void drop(std::u16string_view name, std::int16_t index,
                      const std::vector<DroppedItem>& items) {
        (void)name, (void)index, (void)items;
    }
    // The rows in view changed (scrolled, or the window resized); from pump().
    virtual void viewChanged() {}
    // F8 (Shift+F8: backwards) was pressed, from pump(). `from` is the index of the row that has
    // the focus, 0 when the focus is on no row.
    virtual void nextToFix(std::int16_t from, bool backwards) { (void)from, (void)backwards; }
};

// Every operation throws Failure when it fails.
class Control {
  public:
    virtual ~Control() = default;
    // Caption of a label or button; text of a text box.
    virtual std::u16string text() const = 0;
    // The text's length in UTF-16 units, without a copy of it.
    virtual std::size_t textLength() const { return text().size(); }
    // Raises the change event of a text box synchronously, and only when the text differs.
    virtual void setText(const std::u16string& text) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual float top() const = 0;
    virtual void setTop(float twips) = 0;
    virtual float left() const = 0;
    virtual void setLeft(float twips) = 0;
    // Text boxes only: the number of characters in front of the caret; nothing selected.
    virtual void setCaret(std::int32_t position) = 0;
    // Drawn in the design's alert colour, or as designed. Changes nothing else.
    virtual bool alert() const = 0;
    virtual void setAlert(bool alert) = 0;
    // Drawn in the design's caution colour, distinct from the alert colour and from the design's;
    // the alert colour goes first when both are set. Changes nothing else.
    virtual bool caution() const = 0;
    virtual void setCaution(bool caution) = 0;
    // Text boxes only: a note that the control's tooltip shows below the box's whole text and
    // that is its accessible description; empty for none.
    virtual std::u16string note() const = 0;
    virtual void setNote(const std::u16string& note) = 0;
};

class Window {
  public:
    virtual ~Window() = default;
    virtual Control& control(std::u16string_view name) = 0;
    // Fails when the group has no element of that index.
    virtual Control& element(std::u16string_view group, std::int16_t index) = 0;
    // A hidden copy of the group's design-time element. Fails, changing nothing, when it exists.
    virtual void createElement(std::u16string_view group, std::int16_t index) = 0;
    virtual std::int16_t lowestIndex(std::u16string_view group) const = 0;
    virtual std::int16_t highestIndex(std::u16string_view group) const = 0;
    // The rows that the window shows now; every row when they all fit.
    virtual RowRange rowsInView() const = 0;
    // Gives the focus to an element, scrolled into view first, a text box's whole text selected.
    virtual void focusElement(std::u16string_view group, std::int16_t index) = 0;
    // A one-line label in the fixed band below the rows, left of the controls there, in the
    // window's font; not part of the design. Empty: none is shown, and the window is exactly its
    // design.
    virtual std::u16string status() const = 0;
    virtual void setStatus(const std::u16string& text) = 0;

    virtual void show() = 0; // modeless, no owner
    virtual void hide() = 0;
    // False once hidden, closed from the title bar, or unloaded.
    virtual bool visible() const = 0;
    // Destroys the window with every control. Idempotent.
    virtual void unload() = 0;
    // Outer height in twips, frame and title bar included.
    virtual float height() const = 0;
    virtual void setHeight(float twips) = 0;
    // Fails when the file is missing or is not an icon.
    virtual void setIcon(const std::u16string& path) = 0;
};

class Toolkit {
  public:
    virtual ~Toolkit() = default;
    // Created hidden. The sink must outlive the window.
    virtual std::unique_ptr<Window> createWindow(const WindowDesign& design, EventSink& sink) = 0;
    // Handles the events that are waiting, then returns; at once after an event that closed or
    // hid the window that was showing, so that the wait loop sees it go.
    virtual void pump() = 0;
    // Blocks until an event is waiting.
    virtual void waitForEvent() = 0;
    // Modal, OK button only, no icon. Owned by the program's window while it is visible.
    virtual void messageBox(const std::u16string& text, const std::u16string& title) = 0;
    // Modal, Yes and No buttons, no icon, owned as messageBox is. True for Yes; closing the box
    // any other way is No.
    virtual bool askYesNo(const std::u16string& text, const std::u16string& title) = 0;
};

} // namespace bm::toolkit
