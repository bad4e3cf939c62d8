// Accessible names of the rows' controls, as a screen reader asks for them, on rows made at
// run time and on rows realised by scrolling. Needs a desktop (Windows, or Wine with X).

#include "platform/win32/tests/toolkit_test_support.hpp"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <optional>
#include <string>

namespace bm::win32 {
namespace {

const auto* const apartment = ::testing::AddGlobalTestEnvironment(new test::ComApartment);

bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// What a screen reader gets as the control's name; nothing where the system gives no
// accessible object for the control (Wine 8 gives none for edits and buttons).
std::optional<std::u16string> nameAsRead(HWND hwnd) {
    com_ptr<IAccessible> accessible;
    if (FAILED(::AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                            accessible.put_void())))
        return std::nullopt;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    unique_bstr name;
    if (FAILED(accessible->get_accName(self, name.put())) || !name) return u"";
    return std::u16string(reinterpret_cast<const char16_t*>(name.get()),
                          ::SysStringLen(name.get()));
}

class AccessibilityTest : public test::ToolkitTest {
  protected:
    Win32Control& element(const char16_t* group, int row) {
        return dynamic_cast<Win32Control&>(window->element(group, static_cast<std::int16_t>(row)));
    }
    void expectNames(int row) {
        const std::string r = std::to_string(row);
        const std::pair<const char16_t*, std::string> expected[] = {
            {u"Org", "Reference " + r + ", original target"},
            {u"New", "Reference " + r + ", new target"},
            {u"Browse", "Reference " + r + ", Pick New"}};
        for (const auto& [group, name] : expected) {
            Win32Control& c = element(group, row);
            const std::string which = test::ascii(group) + "(" + std::to_string(row) + ")";
            ASSERT_NE(c.hwnd(), nullptr) << which;
            EXPECT_EQ(test::ascii(c.accessibleName()), name) << which;
            // Wine's annotation service exists but does not implement the call; Windows does.
            if (c.accessibleNameResult() == E_NOTIMPL && underWine()) continue;
            EXPECT_EQ(c.accessibleNameResult(), S_OK) << which;
            const auto read = nameAsRead(c.hwnd());
            if (!read && underWine()) continue;
            ASSERT_TRUE(read) << which;
            EXPECT_EQ(test::ascii(*read), name) << which;
        }
    }
};

TEST_F(AccessibilityTest, RowsAreNamedByNumberAndRoleAsTheyAreRealised) {
    addRows(60);
    window->show();
    // The first screen is named from the pump, once the window has shown.
    toolkit.pump();
    expectNames(1);
    expectNames(2);
    ::SendMessageW(win32().rows()->hwnd(), WM_VSCROLL, SB_BOTTOM, 0);
    expectNames(60);
}

} // namespace
} // namespace bm::win32
