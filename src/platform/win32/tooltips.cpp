/*
 * Keeps one tooltip window for many controls and supplies each tip's text only on request. Once
 * create has made the window, add and remove register and drop controls, and the tooltip's
 * requests reach the owner as notifications to be passed to answer. If creation failed, or after
 * forget, the null handle turns add, remove and answer into no-ops.
 */
#include "platform/win32/tooltips.hpp"

#include "platform/win32/wide.hpp"

namespace bm::win32 {

namespace {

// The size that both the old and the new common controls take.
TOOLINFOW toolFor(HWND window, HWND control) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // The control's handle serves as the tool's id, and the tooltip subclasses the control to see
    // its mouse messages, so nobody has to relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    return tool;
}

} // namespace

void Tooltips::create(HWND owner, int maxWidth) noexcept {
    owner_ = owner;
    hwnd_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    // Setting a width also makes the tip multiline; without it, line breaks in the text would not
    // be honoured.
    if (hwnd_) ::SendMessageW(hwnd_, TTM_SETMAXTIPWIDTH, 0, maxWidth);
}

void Tooltips::add(HWND control) noexcept {
    if (!hwnd_ || !control) return;
    TOOLINFOW tool = toolFor(owner_, control);
    ::SendMessageW(hwnd_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Tooltips::remove(HWND control) noexcept {
    if (!hwnd_ || !control) return;
    TOOLINFOW tool = toolFor(owner_, control);
    ::SendMessageW(hwnd_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

bool Tooltips::answer(NMHDR& header, const std::function<std::u16string(HWND)>& textOf) {
    if (!hwnd_ || header.hwndFrom != hwnd_ || header.code != TTN_GETDISPINFOW) return false;
    // The header is the first member of the request.
    auto& info = reinterpret_cast<NMTTDISPINFOW&>(header);
    // idFrom is the control's handle, as toolFor registered it. The text goes into a member
    // because the tooltip reads the pointer after this returns.
    buffer_ = wide(textOf(reinterpret_cast<HWND>(header.idFrom)));
    info.lpszText = buffer_.data();
    info.hinst = nullptr;
    return true;
}

void Tooltips::forget() noexcept {
    hwnd_ = nullptr;
    owner_ = nullptr;
}

} // namespace bm::win32
