/*
 * Plays the window toolkit in memory: windows and controls are plain records a test can read, and
 * the user's actions are a queue of steps. The program holds a WindowHandle that forwards to a
 * FakeWindow owned by the toolkit, and hears of user actions through its EventSink. Each pump runs
 * at most one step against the newest window. When the steps run out, waitForEvent closes the
 * window, so a program that loops until its window is gone comes to an end. Calls can be made to
 * fail through failWhen, which is given the operation, name and index.
 */
#include "doubles/fake_toolkit.hpp"

#include "doubles/fake_automation.hpp"
#include "platform/decimal.hpp"

#include <cmath>

namespace bm::fakes {

using toolkit::ControlKind;

// The failures the Win32 backend gives; the contract table holds both sides to them.
namespace {
Failure noElement(std::u16string_view, std::int16_t index) {
    return Failure(static_cast<std::int32_t>(0x800A0154u),
                   u"Control array element '" + decimal(index) + u"' doesn't exist");
}
Failure noSuchControl(std::u16string_view name) {
    return Failure(hr::MemberNotFound, u"Control '" + std::u16string(name) + u"' doesn't exist");
}
Failure unloadedWindow() {
    return Failure(static_cast<std::int32_t>(0x800A016Cu), u"Object was unloaded");
}
void checkPosition(float twips) {
    // The test for finite values is needed for NaN, which compares false with everything and would
    // pass the range test alone.
    if (!std::isfinite(twips) || std::fabs(twips) > 1.0e9f)
        throw Failure(hr::Overflow, u"Overflow");
}
// What a native control keeps of a text: nothing from a U+0000 on.
std::u16string_view held(const std::u16string& text) {
    // Without a U+0000 find gives npos and the whole text is kept; "ab", U+0000, "cd" gives "ab".
    // The result is a view, valid only as long as the text passed in.
    return std::u16string_view(text).substr(0, text.find(u'\0'));
}
// Change events nested this deep mean a handler that keeps changing its own box; the backend
// would overflow its stack, the double fails the assignment instead.
constexpr int MaxChangeNesting = 64;
} // namespace

FakeControl::FakeControl(FakeWindow& w, const toolkit::ControlDesign& d)
    : design(d), value(d.caption), topTwips(static_cast<float>(d.top)),
      leftTwips(static_cast<float>(d.left)), w_(w) {}

void FakeControl::check(const char* op) const {
    // For a control the unloaded window comes first, so failWhen is not asked about it; the
    // window's own methods that use failWhen ask it before they look at unloaded.
    if (w_.unloaded) throw unloadedWindow();
    if (w_.tk.failWhen && w_.tk.failWhen(op, design.name, design.groupIndex))
        throw Failure(hr::Fail, u"Injected toolkit failure");
}

std::u16string FakeControl::text() const {
    check("text");
    return value;
}

// A change is raised only when what the box holds changed, whatever was asked for.
void FakeControl::setText(const std::u16string& text) {
    check("setText");
    const std::u16string_view kept = held(text);
    if (kept == value) return;
    // Stored before the event is raised, so a handler that reads the box sees the new text. An
    // assignment by the program puts the caret at the start, whereas userEdit leaves it at the
    // end.
    value = kept;
    caret = 0;
    if (design.kind == ControlKind::TextBox) raiseChange();
}

// Typing is not a call by the program, so it skips check() and can't be failed through failWhen;
// the handler it sets off still can.
void FakeControl::userEdit(const std::u16string& text) {
    const std::u16string_view kept = held(text);
    if (kept == value) return;
    value = kept;
    caret = static_cast<std::int32_t>(kept.size());
    raiseChange();
}

void FakeControl::raiseChange() {
    // The count belongs to the toolkit, not the control, so two boxes that keep changing each
    // other reach the limit as well. The text is already stored when this throws.
    if (w_.tk.changeNesting >= MaxChangeNesting)
        throw Failure(hr::Unexpected, u"Change events nest without end");
    // Counted before the handler runs, so an event whose handler throws is counted too.
    ++changeEvents;
    ++w_.tk.changeNesting;
    try {
        w_.sink.change(design.name, design.groupIndex);
    } catch (...) {
        // Without this a throwing handler would leave the count one too high, and after 64 such
        // failures every change would be refused.
        --w_.tk.changeNesting;
        throw;
    }
    --w_.tk.changeNesting;
}

void FakeControl::setVisible(bool visible) {
    check("setVisible");
    isVisible = visible;
}
float FakeControl::top() const {
    check("top");
    return topTwips;
}
void FakeControl::setTop(float twips) {
    check("setTop");
    // Checked before it is stored, so a refused value leaves the old position.
    checkPosition(twips);
    topTwips = twips;
}
float FakeControl::left() const {
    check("left");
    return leftTwips;
}
void FakeControl::setLeft(float twips) {
    check("setLeft");
    checkPosition(twips);
    leftTwips = twips;
}
void FakeControl::setCaret(std::int32_t position) {
    check("setCaret");
    // The kind is tested before the value, so a negative position on a label reports the
    // unsupported property. A position past the end of the text is kept as given.
    if (design.kind != ControlKind::TextBox)
        throw Failure(static_cast<std::int32_t>(0x800A01B6u),
                      u"Object doesn't support this property or method");
    if (position < 0)
        throw Failure(static_cast<std::int32_t>(0x800A017Cu), u"Invalid property value");
    caret = position;
}

bool FakeControl::alert() const {
    check("alert");
    return isAlert;
}
void FakeControl::setAlert(bool alert) {
    check("setAlert");
    isAlert = alert;
}
bool FakeControl::caution() const {
    check("caution");
    return isCaution;
}
void FakeControl::setCaution(bool caution) {
    check("setCaution");
    isCaution = caution;
}
std::u16string FakeControl::note() const {
    check("note");
    return noteText;
}
void FakeControl::setNote(const std::u16string& note) {
    check("setNote");
    if (design.kind != ControlKind::TextBox)
        throw Failure(static_cast<std::int32_t>(0x800A01B6u),
                      u"Object doesn't support this property or method");
    noteText = note;
}

FakeWindow::FakeWindow(FakeToolkit& t, const toolkit::WindowDesign& d, toolkit::EventSink& s)
    : tk(t), sink(s), design(d), heightTwips(static_cast<float>(d.clientHeight) + FrameTwips) {
    // Index 0 marks a single control, reached through control(); any other index marks a group's
    // element, reached through element(). The name goes into one of the two sets, which later
    // decide whether it is known.
    for (const auto& c : d.controls) {
        (c.groupIndex == 0 ? singles : groups).insert(c.name);
        auto ctl = std::make_unique<FakeControl>(*this, c);
        ctl->isVisible = true; // the design's controls are visible; the window is not yet
        controls[{c.name, c.groupIndex}] = std::move(ctl);
    }
}

bool FakeWindow::has(std::u16string_view name, std::int16_t index) const {
    return controls.count({std::u16string(name), index}) != 0;
}

FakeControl& FakeWindow::get(std::u16string_view name, std::int16_t index) {
    auto it = controls.find({std::u16string(name), index});
    if (it == controls.end()) throw noElement(name, index);
    return *it->second;
}

void FakeWindow::checkGroup(std::u16string_view group) const {
    if (unloaded) throw unloadedWindow();
    if (!groups.contains(group)) throw noSuchControl(group);
}

toolkit::Control& FakeWindow::control(std::u16string_view name) {
    if (unloaded) throw unloadedWindow();
    if (!singles.contains(name)) throw noSuchControl(name);
    return get(name, 0);
}

toolkit::Control& FakeWindow::element(std::u16string_view group, std::int16_t index) {
    // A group's name is never a single control's, so its element 0 is its own.
    checkGroup(group);
    if (auto it = controls.find({std::u16string(group), index}); it != controls.end())
        return *it->second;
    throw noElement(group, index);
}

// The injected failure comes before every other check, so it strikes even where the call would
// have failed by itself.
void FakeWindow::createElement(std::u16string_view group, std::int16_t index) {
    if (tk.failWhen && tk.failWhen("createElement", group, index))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    checkGroup(group);
    if (has(group, index))
        throw Failure(static_cast<std::int32_t>(0x800A0168u), u"Object already loaded");
    // Element 1 is the pattern for every new element, so a group needs one in the design; without
    // it get() throws.
    const FakeControl& proto = get(group, 1);
    auto copy = std::make_unique<FakeControl>(*this, proto.design);
    // The copy needs its own index because events and failWhen report design.groupIndex: a change
    // in element 5 would otherwise reach the program as one in element 1.
    copy->design.groupIndex = index;
    copy->value = proto.design.caption; // the design's caption or text, not what row 1 holds now
    // The position is where element 1 stands now, even if the program has moved it since the
    // window was made.
    copy->topTwips = proto.topTwips;
    copy->leftTwips = proto.leftTwips;
    // A new element stays hidden until the program shows it.
    copy->isVisible = false;
    controls[{std::u16string(group), index}] = std::move(copy);
}

std::int16_t FakeWindow::lowestIndex(std::u16string_view group) const {
    checkGroup(group);
    // Without the flag the starting 0 would pass for an index: a group with elements 1, 2 and 3
    // would give 0 instead of 1.
    bool any = false;
    std::int16_t low = 0;
    for (const auto& entry : controls)
        if (entry.first.first == group && (!any || entry.first.second < low))
            low = entry.first.second, any = true;
    if (!any) throw Failure(hr::Fail, u"No such group");
    return low;
}

std::int16_t FakeWindow::highestIndex(std::u16string_view group) const {
    checkGroup(group);
    bool any = false;
    std::int16_t high = 0;
    for (const auto& entry : controls)
        if (entry.first.first == group && (!any || entry.first.second > high))
            high = entry.first.second, any = true;
    if (!any) throw Failure(hr::Fail, u"No such group");
    return high;
}

void FakeWindow::focusElement(std::u16string_view group, std::int16_t index) {
    if (tk.failWhen && tk.failWhen("focusElement", group, index))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    // Called only for its checks: it throws for an unloaded window or a missing element before the
    // view or the focus changes.
    element(group, index);
    // The distance between the first and last row, one less than the number of rows. With 1 to 10
    // in view it is 9, so focusing 12 scrolls to 3 to 12; with 5 to 14 in view, focusing 2 scrolls
    // to 2 to 11.
    const auto size = static_cast<std::int16_t>(view.last - view.first);
    if (index < view.first || index > view.last) {
        view.first = index < view.first ? index : static_cast<std::int16_t>(index - size);
        view.last = static_cast<std::int16_t>(view.first + size);
        // The focus moves only after this, so the handler still finds the old one, and it stays
        // there if the handler throws.
        sink.viewChanged();
    }
    focused = {std::u16string(group), index};
}

std::u16string FakeWindow::status() const {
    if (unloaded) throw unloadedWindow();
    return statusText;
}

void FakeWindow::setStatus(const std::u16string& text) {
    if (tk.failWhen && tk.failWhen("setStatus", u"", 0))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    if (unloaded) throw unloadedWindow();
    statusText = held(text);
}

void FakeWindow::show() {
    if (tk.failWhen && tk.failWhen("show", u"", 0))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    if (unloaded) throw unloadedWindow();
    // Logged only once the call can no longer fail, so the events list holds just the shows that
    // took effect.
    tk.events.push_back("show");
    isVisible = true;
    ++shows;
}

void FakeWindow::hide() {
    if (tk.failWhen && tk.failWhen("hide", u"", 0))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    if (unloaded) throw unloadedWindow();
    tk.events.push_back("hide");
    isVisible = false;
}

bool FakeWindow::visible() const {
    return isVisible && !unloaded;
}

void FakeWindow::unload() {
    tk.events.push_back("unload");
    // The controls are moved, not destroyed: references the program still holds stay valid and
    // fail as unloaded, and last() can read the final state. The test keeps a second unload from
    // replacing them with an empty map.
    if (!unloaded) gone = std::move(controls);
    controls.clear();
    unloaded = true;
    isVisible = false;
}

FakeControl& FakeWindow::last(std::u16string_view name, std::int16_t index) {
    // gone is filled when the window is unloaded or closed, so before that every name fails here.
    auto it = gone.find({std::u16string(name), index});
    if (it == gone.end()) throw noElement(name, index);
    return *it->second;
}

float FakeWindow::height() const {
    if (unloaded) throw unloadedWindow();
    return heightTwips;
}
void FakeWindow::setHeight(float twips) {
    if (tk.failWhen && tk.failWhen("setHeight", u"", 0))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    if (unloaded) throw unloadedWindow();
    checkPosition(twips);
    heightTwips = twips;
}

void FakeWindow::setIcon(const std::u16string& path) {
    if (unloaded) throw unloadedWindow();
    // The attempt is logged even when the icon is missing; icon keeps its old value then.
    tk.events.push_back("icon");
    if (tk.iconMissing)
        throw Failure(hr::FileNotFound, u"The system cannot find the file specified.");
    icon = path;
}

void FakeWindow::closeFromTitleBar() {
    // Unlike unload(), this logs no event and sets closedByUser, which is how a test tells the two
    // apart. The sink is not called; the program finds visible() false.
    closedByUser = true;
    gone = std::move(controls);
    controls.clear();
    unloaded = true;
    isVisible = false;
}

namespace {
// The program's handle; the window itself stays with the toolkit so tests can inspect it.
class WindowHandle final : public toolkit::Window {
  public:
    explicit WindowHandle(FakeWindow& w) : w_(w) {}
    toolkit::Control& control(std::u16string_view n) override { return w_.control(n); }
    toolkit::Control& element(std::u16string_view g, std::int16_t i) override {
        return w_.element(g, i);
    }
    void createElement(std::u16string_view g, std::int16_t i) override { w_.createElement(g, i); }
    std::int16_t lowestIndex(std::u16string_view g) const override { return w_.lowestIndex(g); }
    std::int16_t highestIndex(std::u16string_view g) const override { return w_.highestIndex(g); }
    toolkit::RowRange rowsInView() const override { return w_.rowsInView(); }
    void focusElement(std::u16string_view g, std::int16_t i) override { w_.focusElement(g, i); }
    std::u16string status() const override { return w_.status(); }
    void setStatus(const std::u16string& t) override { w_.setStatus(t); }
    void show() override { w_.show(); }
    void hide() override { w_.hide(); }
    bool visible() const override { return w_.visible(); }
    void unload() override { w_.unload(); }
    float height() const override { return w_.height(); }
    void setHeight(float t) override { w_.setHeight(t); }
    void setIcon(const std::u16string& p) override { w_.setIcon(p); }

  private:
    FakeWindow& w_;
};
} // namespace

std::unique_ptr<toolkit::Window> FakeToolkit::createWindow(const toolkit::WindowDesign& design,
                                                           toolkit::EventSink& sink) {
    ++windowsCreated;
    events.push_back("create window");
    // Windows are held by pointer, so a later one doesn't move them and earlier handles keep
    // working.
    windows.push_back(std::make_unique<FakeWindow>(*this, design, sink));
    // Script steps and the visibility noted with messages refer to this newest window.
    window = windows.back().get();
    return std::make_unique<WindowHandle>(*window);
}

void FakeToolkit::pump() {
    events.push_back("pump");
    // Runs on every pump, also when no step is left; its failure is counted and the step still
    // runs.
    if (beforePump) {
        try {
            beforePump();
        } catch (...) {
            ++handlerFailures;
        }
    }
    if (script.empty() || !window) return;
    // Taken off the queue before it runs, so a step that throws is not repeated and one that pumps
    // again gets the next step.
    Action a = std::move(script.front());
    script.pop_front();
    // As the window procedure does, a failure ends the handler that raised it and no more.
    try {
        a(*window);
    } catch (...) {
        ++handlerFailures;
    }
}

void FakeToolkit::waitForEvent() {
    events.push_back("wait");
    // A script that ends with the window still open would wait forever; the user closes it.
    if (script.empty() && window) {
        ranOutOfScript = true;
        window->closeFromTitleBar();
    }
}

void FakeToolkit::messageBox(const std::u16string& text, const std::u16string& title) {
    if (failWhen && failWhen("messageBox", u"", 0)) {
        events.push_back("message failed");
        throw Failure(hr::Fail, u"Injected toolkit failure");
    }
    events.push_back("message");
    // Visibility is noted at the time of the call, and the entry is stored before onMessage runs.
    // A message made to fail leaves only its event.
    messages.push_back({text, title, window && window->visible()});
    if (onMessage) onMessage(messages.back());
}

bool FakeToolkit::askYesNo(const std::u16string& text, const std::u16string& title) {
    if (failWhen && failWhen("askYesNo", u"", 0)) {
        events.push_back("question failed");
        throw Failure(hr::Fail, u"Injected toolkit failure");
    }
    events.push_back("question");
    questions.push_back({text, title, window && window->visible()});
    // With no answer queued the reply is no; the question is recorded all the same.
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
}

FakeToolkit& FakeToolkit::then(Action a) {
    script.push_back(std::move(a));
    return *this;
}

FakeToolkit& FakeToolkit::type(std::u16string name, std::int16_t index, std::u16string text) {
    // A user can only act on a control that is there.
    return then([name, index, text](FakeWindow& w) {
        // Tested when the step runs, not when it is queued, so it can name an element the program
        // creates in between. After the window has closed no control is left and the step does
        // nothing.
        if (w.has(name, index)) w.get(name, index).userEdit(text);
    });
}

FakeToolkit& FakeToolkit::click(std::u16string name, std::int16_t index) {
    return then([name, index](FakeWindow& w) {
        if (w.has(name, index)) w.sink.click(name, index);
    });
}

FakeToolkit& FakeToolkit::drop(std::u16string name, std::int16_t index,
                               std::vector<toolkit::DroppedItem> items) {
    return then([name, index, items](FakeWindow& w) {
        // Files dropped on a control whose design doesn't accept them are ignored, without an
        // event.
        if (w.has(name, index) && w.get(name, index).design.acceptsFiles)
            w.sink.drop(name, index, items);
    });
}

FakeToolkit& FakeToolkit::pressF8(bool backwards) {
    return then([backwards](FakeWindow& w) {
        // With no element focused yet the search is asked to start from 0.
        const std::int16_t from = w.focused.first.empty() ? std::int16_t{0} : w.focused.second;
        w.sink.nextToFix(from, backwards);
    });
}

FakeToolkit& FakeToolkit::closeWindow() {
    return then([](FakeWindow& w) { w.closeFromTitleBar(); });
}

FakeToolkit& FakeToolkit::scroll(std::int16_t first, std::int16_t last) {
    return then([first, last](FakeWindow& w) {
        // The range is taken as given and reported even if it didn't change; the focus stays where
        // it was.
        w.view = {first, last};
        w.sink.viewChanged();
    });
}

} // namespace bm::fakes
