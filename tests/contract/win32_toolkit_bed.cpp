// The toolkit contract's bed under Windows or Wine: the Win32 backend, with the user's hand
// played through the window system, as another program would: found by title and text, and
// posted, so that the backend's pump handles it.

#include "contract/toolkit_contract.hpp"
#include "platform/win32/win32_toolkit.hpp"

#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace bm::contract {
namespace {

std::wstring textOf(HWND h) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(h)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(::GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
    return text;
}

struct ChildSearch {
    const wchar_t* cls;
    std::wstring text;
    HWND found = nullptr;
};

BOOL CALLBACK matchChild(HWND h, LPARAM param) noexcept {
    auto& search = *reinterpret_cast<ChildSearch*>(param);
    wchar_t cls[64] = {};
    ::GetClassNameW(h, cls, 64);
    try {
        if (::lstrcmpiW(cls, search.cls) == 0 && textOf(h) == search.text) {
            search.found = h;
            return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

std::wstring wide(std::u16string_view s) {
    return std::wstring(s.begin(), s.end());
}

class Win32ToolkitBed final : public ToolkitBed {
  public:
    toolkit::Toolkit& toolkit() override { return tk_; }

    void userClick(const std::u16string& title, const std::u16string& caption) override {
        if (const HWND button = child(title, L"Button", caption))
            ::PostMessageW(button, BM_CLICK, 0, 0);
    }
    void userType(const std::u16string& title, const std::u16string& boxText,
                  char16_t character) override {
        if (const HWND box = child(title, L"Edit", boxText)) {
            const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(box));
            ::SendMessageW(box, EM_SETSEL, end, static_cast<LPARAM>(end)); // a click at the end
            ::PostMessageW(box, WM_CHAR, static_cast<WPARAM>(character), 1);
        }
    }
    void userClose(const std::u16string& title) override {
        if (const HWND top = window(title)) ::PostMessageW(top, WM_CLOSE, 0, 0);
    }
    // The box is modal on this thread, so another thread waits for it and presses the button;
    // it also sees that the box has Yes and No, and no OK.
    void userAnswer(const std::u16string& title, bool yes) override {
        if (answerer_.joinable()) answerer_.join();
        answerer_ = std::thread([t = wide(title), yes] {
            for (int tries = 0; tries < 500; ++tries) {
                if (const HWND box = ::FindWindowW(L"#32770", t.c_str())) {
                    if (::GetDlgItem(box, IDYES) && ::GetDlgItem(box, IDNO) &&
                        !::GetDlgItem(box, IDOK))
                        ::PostMessageW(box, WM_COMMAND, yes ? IDYES : IDNO, 0);
                    else
                        ::PostMessageW(box, WM_CLOSE, 0, 0);
                    return;
                }
                ::Sleep(20);
            }
        });
    }
    // As the shell hands a drop over: a DROPFILES block of wide, NUL-separated paths.
    void userDrop(const std::u16string& title, const std::u16string& boxText,
                  const std::vector<std::u16string>& paths) override {
        const HWND box = child(title, L"Edit", boxText);
        if (!box) return;
        std::wstring list;
        for (const auto& p : paths)
            list += wide(p) + L'\0';
        list += L'\0';
        const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        const HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
        auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
                    list.size() * sizeof(wchar_t));
        ::GlobalUnlock(memory);
        // The receiver frees it with DragFinish.
        ::PostMessageW(box, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    }
    std::u16string focusedText(const std::u16string& title) override {
        const HWND focused = ::GetFocus();
        if (!focused || ::GetAncestor(focused, GA_ROOT) != window(title)) return u"";
        const std::wstring text = textOf(focused);
        return std::u16string(text.begin(), text.end());
    }
    ~Win32ToolkitBed() override {
        if (answerer_.joinable()) answerer_.join();
    }

  private:
    static HWND window(const std::u16string& title) {
        const HWND top = ::FindWindowW(nullptr, wide(title).c_str());
        if (!top) ADD_FAILURE() << "no window with that title";
        return top;
    }
    static HWND child(const std::u16string& title, const wchar_t* cls, const std::u16string& text) {
        const HWND top = window(title);
        if (!top) return nullptr;
        ChildSearch search{cls, wide(text)};
        ::EnumChildWindows(top, &matchChild, reinterpret_cast<LPARAM>(&search));
        if (!search.found) ADD_FAILURE() << "no such control on the screen";
        return search.found;
    }

    win32::Win32Toolkit tk_;
    std::thread answerer_;
};

} // namespace

std::unique_ptr<ToolkitBed> makeToolkitBed() {
    return std::make_unique<Win32ToolkitBed>();
}

} // namespace bm::contract
