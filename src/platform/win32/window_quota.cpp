#include "platform/win32/window_quota.hpp"

#include <windows.h>

#include <algorithm>

namespace bm::win32 {

namespace {

constexpr DWORD DefaultWindowQuota = 10000;
constexpr DWORD ReservedWindows = 600;
// More than any screen shows with its margins; a cap keeps scrolling cheap on huge monitors.
constexpr std::size_t MostRealised = 4000;

} // namespace

std::size_t realisedControlBudget() {
    static const std::size_t budget = [] {
        DWORD quota = DefaultWindowQuota, size = sizeof quota;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE,
                           L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
                           L"USERProcessHandleQuota", RRF_RT_REG_DWORD, nullptr, &quota,
                           &size) != ERROR_SUCCESS)
            quota = DefaultWindowQuota;
        const DWORD usable = quota > ReservedWindows * 2 ? quota - ReservedWindows : quota / 2;
        return std::min<std::size_t>(usable, MostRealised);
    }();
    return budget;
}

} // namespace bm::win32
