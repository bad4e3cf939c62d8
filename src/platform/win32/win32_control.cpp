#include "platform/win32/win32_control.hpp"

#include "platform/units.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/twips.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_window.hpp"

#include <algorithm>
#include <utility>

namespace bm::win32 {

using toolkit::ControlKind;

namespace {

std::u16string windowText(HWND h) {
    const int length = ::GetWindowTextLengthW(h);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(h, buffer.data(), length + 1);
    buffer.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return utf16(buffer);
}

} // namespace

Failure unloadedFailure() {
    return Failure(formshr::Unloaded, u"Object was unloaded");
}

std::u16string heldText(std::u16string_view text) {
    return std::u16string(text.substr(0, firstNul(text)));
}

Win32Control::Win32Control(Win32Window& window, const toolkit::ControlDesign& design,
                           std::int16_t index, float left, float top, bool visible)
    : window_(window), design_(design), index_(index), left_(left), top_(top), visible_(visible),
      text_(heldText(design.caption)) {}

Win32Control::~Win32Control() = default;

void Win32Control::checkAlive() const {
    if (!alive_) throw unloadedFailure();
}

std::u16string Win32Control::text() const {
    checkAlive();
    return text_;
}

std::size_t Win32Control::textLength() const {
    checkAlive();
    return text_.size();
}

void Win32Control::setText(const std::u16string& text) {
    checkAlive();
    // The same text again is common (a handler that puts a box's text back): it costs no copy.
    const std::u16string_view given = std::u16string_view(text).substr(0, firstNul(text));
    if (sameUnits(given, text_)) return;
    std::u16string held(given);
    if (hwnd_) {
        const std::wstring w = wide(text);
        // The edit control notifies its own change; the program's change is raised below
        // instead, synchronously, so that its failures reach the caller.
        const bool wasSuppressed = std::exchange(suppressChange_, true);
        const BOOL done = ::SetWindowTextW(hwnd_, w.c_str());
        suppressChange_ = wasSuppressed;
        if (!done) throw lastErrorFailure();
        // What the control really holds decides whether anything changed, so that a handler
        // that sets a text again always comes to an end.
        held = windowText(hwnd_);
        if (held == text_) return;
    }
    text_ = std::move(held);
    selectionStart_ = selectionEnd_ = 0;
    if (hwnd_) window_.refit(*this);
    // The design outlives an unload: the window keeps it, and the controls, until it goes.
    if (design_.kind == ControlKind::TextBox) window_.sink().change(design_.name, index_);
}

void Win32Control::takeTextFromControl() {
    if (hwnd_) text_ = windowText(hwnd_);
}

void Win32Control::setVisible(bool visible) {
    checkAlive();
    if (visible_ == visible) return;
    visible_ = visible;
    if (hwnd_) ::ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
    window_.controlChanged(*this);
}

void Win32Control::setTop(float twips) {
    checkAlive();
    checkPosition(twips);
    if (twips == top_) return;
    const int before = window_.pixels(top_);
    top_ = twips;
    // A row's Left and Top are often set to what they already are; moving a native control
    // costs a round trip to the window server, so a place on the same pixel is left alone.
    if (window_.pixels(top_) != before) window_.controlChanged(*this);
}

void Win32Control::setLeft(float twips) {
    checkAlive();
    checkPosition(twips);
    if (twips == left_) return;
    const int before = window_.pixels(left_);
    left_ = twips;
    if (window_.pixels(left_) != before) window_.controlChanged(*this);
}

void Win32Control::setCaret(std::int32_t position) {
    checkAlive();
    if (design_.kind != ControlKind::TextBox)
        throw Failure(formshr::NotSupported, u"Object doesn't support this property or method");
    if (position < 0) throw Failure(formshr::InvalidValue, u"Invalid property value");
    const auto at =
        static_cast<DWORD>(std::min<std::size_t>(static_cast<std::size_t>(position), text_.size()));
    selectionStart_ = selectionEnd_ = at;
    if (hwnd_) {
        ::SendMessageW(hwnd_, EM_SETSEL, at, at);
        ::SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
    }
}

bool Win32Control::alert() const {
    checkAlive();
    return alert_;
}

void Win32Control::setAlert(bool alert) {
    checkAlive();
    if (alert_ == alert) return;
    alert_ = alert;
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

bool Win32Control::caution() const {
    checkAlive();
    return caution_;
}

void Win32Control::setCaution(bool caution) {
    checkAlive();
    if (caution_ == caution) return;
    caution_ = caution;
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

namespace {
const std::u16string NoText;
} // namespace

Win32Control::Aids& Win32Control::aids() {
    if (!aids_) aids_ = std::make_unique<Aids>();
    return *aids_;
}

std::u16string Win32Control::note() const {
    checkAlive();
    return aids_ ? aids_->note : std::u16string();
}

void Win32Control::setNote(const std::u16string& note) {
    checkAlive();
    if (design_.kind != ControlKind::TextBox)
        throw Failure(formshr::NotSupported, u"Object doesn't support this property or method");
    if ((aids_ ? aids_->note : NoText) == note) return;
    aids().note = note;
    if (hwnd_) window_.describeControl(*this);
}

void Win32Control::namedAs(const std::u16string& name, HRESULT result) {
    Aids& a = aids();
    a.accessibleName = name;
    a.accessibleNameResult = result;
}

void Win32Control::describedAs(const std::u16string& description, HRESULT result) {
    Aids& a = aids();
    a.accessibleDescription = description;
    a.accessibleDescriptionResult = result;
}

const std::u16string& Win32Control::accessibleName() const noexcept {
    return aids_ ? aids_->accessibleName : NoText;
}

HRESULT Win32Control::accessibleNameResult() const noexcept {
    return aids_ ? aids_->accessibleNameResult : S_FALSE;
}

const std::u16string& Win32Control::accessibleDescription() const noexcept {
    return aids_ ? aids_->accessibleDescription : NoText;
}

HRESULT Win32Control::accessibleDescriptionResult() const noexcept {
    return aids_ ? aids_->accessibleDescriptionResult : S_FALSE;
}

std::u16string Win32Control::tipText() const {
    if (!aids_ || aids_->note.empty()) return text_;
    return text_ + u"\r\n" + aids_->note;
}

void Win32Control::realise(HWND parent, POINT at, SIZE size, HFONT font, WORD id) {
    checkAlive();
    if (hwnd_) return;
    const wchar_t* windowClass = L"STATIC";
    // In a parent that isn't showing, a control is made hidden and then only marked visible:
    // showing it costs the window server several round trips more for each control of the first
    // screen, and it is drawn anyway once its parent shows.
    const bool parentShown = ::IsWindowVisible(parent) != FALSE;
    DWORD style = WS_CHILD | (visible_ && parentShown ? WS_VISIBLE : 0u);
    DWORD exStyle = 0;
    switch (design_.kind) {
    case ControlKind::Label:
        // Paths are shown as they are: an ampersand is no mnemonic here.
        style |= SS_LEFT | SS_NOPREFIX;
        break;
    case ControlKind::TextBox:
        windowClass = L"EDIT";
        style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case ControlKind::Button:
        // Never the default button: Enter and Esc press nothing.
        windowClass = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
    }
    const std::wstring text = wide(text_);
    const bool wasSuppressed = std::exchange(suppressChange_, true);
    const HWND h = ::CreateWindowExW(
        exStyle, windowClass, text.c_str(), style, at.x, at.y, size.cx, size.cy, parent,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    if (!h) {
        suppressChange_ = wasSuppressed;
        throw lastErrorFailure();
    }
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (design_.kind == ControlKind::TextBox) {
        ::SendMessageW(h, EM_SETLIMITTEXT, 0, 0);
        ::SendMessageW(h, EM_SETSEL, selectionStart_, selectionEnd_);
        ::SendMessageW(h, EM_SCROLLCARET, 0, 0);
    }
    if (visible_ && !parentShown)
        ::SetWindowLongPtrW(h, GWL_STYLE,
                            static_cast<LONG_PTR>(::GetWindowLongPtrW(h, GWL_STYLE) | WS_VISIBLE));
    suppressChange_ = wasSuppressed;
    hwnd_ = h;
}

void Win32Control::release() noexcept {
    if (!hwnd_) return;
    if (design_.kind == ControlKind::TextBox) {
        DWORD start = 0, end = 0;
        ::SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
        selectionStart_ = start;
        selectionEnd_ = end;
        try {
            takeTextFromControl();
        } catch (...) {
            // Out of memory: the text taken at the last change stays.
        }
    }
    const HWND h = std::exchange(hwnd_, nullptr);
    ::DestroyWindow(h);
}

void Win32Control::forget() noexcept {
    hwnd_ = nullptr;
    alive_ = false;
}

} // namespace bm::win32
