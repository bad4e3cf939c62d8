#pragma once
// The platform's open-file dialog, answering the common dialog control's members by name. It is
// a local object of ours, not a COM object.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/automation.hpp"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace bm::win32 {

class NativeFilePicker final : public automation::Dispatch {
  public:
    explicit NativeFilePicker(std::function<HWND()> owner) : owner_(std::move(owner)) {}

    automation::Value invoke(const automation::Member& member, automation::CallKind kind,
                             std::span<automation::Arg> args) override;
    // A local object offers no COM interfaces.
    automation::Object queryInterface(automation::Guid iid) override;

  private:
    void showOpen();

    std::function<HWND()> owner_;
    std::u16string filter_;
    std::u16string dialogTitle_;
    std::int32_t flags_ = 0;
    std::u16string initDir_;
    std::u16string fileName_;
};

// "Text|*.a|Other|*.b|" as the dialog wants it: NUL separated, ending in two NULs. Empty stays
// empty (no filter).
std::wstring dialogFilter(std::u16string_view filter);

// The dialog flags kept of those the caller asked for.
DWORD dialogFlags(std::int32_t requested);

} // namespace bm::win32
