// The toolkit contract's bed under Windows or Wine: the Win32 backend, with the user's hand
// played through the window system, as another program would: found by title and text, and
// posted, so that the backend's pump handles it.

#include "contract/toolkit_contract.hpp"
#include "platform/win32/win32_toolkit.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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
};

} // namespace

std::unique_ptr<ToolkitBed> makeToolkitBed() {
    return std::make_unique<Win32ToolkitBed>();
}

} // namespace bm::contract
