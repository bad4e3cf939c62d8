#include "doubles/fake_toolkit.hpp"

#include "doubles/fake_automation.hpp"

namespace bm::fakes {

using toolkit::ControlKind;

namespace {
Failure noElement(std::u16string_view name, std::int16_t index) {
    const std::string d = "Control array element '" + std::to_string(index) + "' doesn't exist";
    (void)name;
    return Failure(static_cast<std::int32_t>(0x800A0154u), std::u16string(d.begin(), d.end()));
}
} // namespace

FakeControl::FakeControl(FakeWindow& w, const toolkit::ControlDesign& d)
    : design(d), value(d.caption), topTwips(static_cast<float>(d.top)),
      leftTwips(static_cast<float>(d.left)), w_(w) {}

void FakeControl::check(const char* op) const {
    if (w_.tk.failWhen && w_.tk.failWhen(op, design.name, design.groupIndex))
        throw Failure(hr::Fail, u"Injected toolkit failure");
}

std::u16string FakeControl::text() const {
    check("text");
    return value;
}

void FakeControl::setText(const std::u16string& text) {
    check("setText");
    if (text == value) return;
    value = text;
    caret = 0;
    if (design.kind == ControlKind::TextBox) {
        ++changeEvents;
        w_.sink.change(design.name, design.groupIndex);
    }
}

void FakeControl::userEdit(const std::u16string& text) {
    if (text == value) return;
    value = text;
    caret = static_cast<std::int32_t>(text.size());
    ++changeEvents;
    w_.sink.change(design.name, design.groupIndex);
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
    topTwips = twips;
}
float FakeControl::left() const {
    check("left");
    return leftTwips;
}
void FakeControl::setLeft(float twips) {
    check("setLeft");
    leftTwips = twips;
}
void FakeControl::setCaret(std::int32_t position) {
    check("setCaret");
    if (design.kind != ControlKind::TextBox) throw Failure(hr::UnknownName, u"Not a text box");
    caret = position;
}

FakeWindow::FakeWindow(FakeToolkit& t, const toolkit::WindowDesign& d, toolkit::EventSink& s)
    : tk(t), sink(s), design(d), heightTwips(static_cast<float>(d.clientHeight) + FrameTwips) {
    for (const auto& c : d.controls) {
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

toolkit::Control& FakeWindow::control(std::u16string_view name) {
    if (unloaded) throw Failure(hr::Fail, u"Window unloaded");
    return get(name, 0);
}

toolkit::Control& FakeWindow::element(std::u16string_view group, std::int16_t index) {
    if (unloaded) throw Failure(hr::Fail, u"Window unloaded");
    if (index == 0) throw noElement(group, index);
    return get(group, index);
}

void FakeWindow::createElement(std::u16string_view group, std::int16_t index) {
    if (tk.failWhen && tk.failWhen("createElement", group, index))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    if (unloaded) throw Failure(hr::Fail, u"Window unloaded");
    if (has(group, index))
        throw Failure(static_cast<std::int32_t>(0x800A0168u), u"Object already loaded");
    const FakeControl& proto = get(group, 1);
    auto copy = std::make_unique<FakeControl>(*this, proto.design);
    copy->design.groupIndex = index;
    copy->value = proto.design.caption; // the design's caption or text, not what row 1 holds now
    copy->topTwips = proto.topTwips;
    copy->leftTwips = proto.leftTwips;
    copy->isVisible = false;
    controls[{std::u16string(group), index}] = std::move(copy);
}

std::int16_t FakeWindow::lowestIndex(std::u16string_view group) const {
    bool any = false;
    std::int16_t low = 0;
    for (const auto& entry : controls)
        if (entry.first.first == group && (!any || entry.first.second < low))
            low = entry.first.second, any = true;
    if (!any) throw Failure(hr::Fail, u"No such group");
    return low;
}

std::int16_t FakeWindow::highestIndex(std::u16string_view group) const {
    bool any = false;
    std::int16_t high = 0;
    for (const auto& entry : controls)
        if (entry.first.first == group && (!any || entry.first.second > high))
            high = entry.first.second, any = true;
    if (!any) throw Failure(hr::Fail, u"No such group");
    return high;
}

void FakeWindow::show() {
    if (tk.failWhen && tk.failWhen("show", u"", 0))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    tk.events.push_back("show");
    isVisible = !unloaded;
    ++shows;
}

void FakeWindow::hide() {
    if (tk.failWhen && tk.failWhen("hide", u"", 0))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    tk.events.push_back("hide");
    isVisible = false;
}

bool FakeWindow::visible() const {
    return isVisible && !unloaded;
}

void FakeWindow::unload() {
    tk.events.push_back("unload");
    if (!unloaded) gone = std::move(controls);
    controls.clear();
    unloaded = true;
    isVisible = false;
}

FakeControl& FakeWindow::last(std::u16string_view name, std::int16_t index) {
    auto it = gone.find({std::u16string(name), index});
    if (it == gone.end()) throw noElement(name, index);
    return *it->second;
}

float FakeWindow::height() const {
    return heightTwips;
}
void FakeWindow::setHeight(float twips) {
    if (tk.failWhen && tk.failWhen("setHeight", u"", 0))
        throw Failure(hr::Fail, u"Injected toolkit failure");
    heightTwips = twips;
}

void FakeWindow::setIcon(const std::u16string& path) {
    tk.events.push_back("icon");
    if (tk.iconMissing)
        throw Failure(hr::FileNotFound, u"The system cannot find the file specified.");
    icon = path;
}

void FakeWindow::closeFromTitleBar() {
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
    windows.push_back(std::make_unique<FakeWindow>(*this, design, sink));
    window = windows.back().get();
    return std::make_unique<WindowHandle>(*window);
}

void FakeToolkit::pump() {
    events.push_back("pump");
    if (script.empty() || !window) return;
    Action a = std::move(script.front());
    script.pop_front();
    a(*window);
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
    messages.push_back({text, title, window && window->visible()});
    if (onMessage) onMessage(messages.back());
}

FakeToolkit& FakeToolkit::then(Action a) {
    script.push_back(std::move(a));
    return *this;
}

FakeToolkit& FakeToolkit::type(std::u16string name, std::int16_t index, std::u16string text) {
    // A user can only act on a control that is there.
    return then([name, index, text](FakeWindow& w) {
        if (w.has(name, index)) w.get(name, index).userEdit(text);
    });
}

FakeToolkit& FakeToolkit::click(std::u16string name, std::int16_t index) {
    return then([name, index](FakeWindow& w) {
        if (w.has(name, index)) w.sink.click(name, index);
    });
}

FakeToolkit& FakeToolkit::closeWindow() {
    return then([](FakeWindow& w) { w.closeFromTitleBar(); });
}

} // namespace bm::fakes
