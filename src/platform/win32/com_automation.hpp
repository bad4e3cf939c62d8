#pragma once
// The automation seam over COM: late-bound calls through IDispatch, component creation and
// lookup, and the platform's own open-file dialog behind the common dialog's members.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/automation.hpp"
#include "platform/win32/raii.hpp"

#include <oaidl.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace bm::win32 {

// A COM object reached through IDispatch (or through a dual interface, which starts with it).
class ComDispatch final : public automation::Dispatch,
                          public std::enable_shared_from_this<ComDispatch> {
  public:
    explicit ComDispatch(com_ptr<IDispatch> dispatch) noexcept : dispatch_(std::move(dispatch)) {}

    automation::Value invoke(const automation::Member& member, automation::CallKind kind,
                             std::span<automation::Arg> args) override;
    automation::Object queryInterface(automation::Guid iid) override;

    IDispatch* get() const noexcept { return dispatch_.get(); }

  private:
    DISPID dispidOf(const automation::Member& member);

    com_ptr<IDispatch> dispatch_;
    std::unordered_map<std::u16string, DISPID> dispids_; // by name, as GetIDsOfNames gave them
};

class ComAutomation final : public automation::Automation {
  public:
    // Makes the platform's open-file dialog. A program without a window (the batch) gives
    // none, and so links none of the dialog's libraries, whose loading each of its starts would
    // pay for.
    using NativePicker = std::function<automation::Object()>;
    explicit ComAutomation(NativePicker nativePicker = {});

    automation::Object createByClassId(automation::Guid clsid, automation::Guid iid) override;
    automation::Object createByProgId(std::u16string_view progId) override;
    automation::Object attachRunning(std::u16string_view progId) override;
    automation::Object createNativeFilePicker() override;

  private:
    NativePicker nativePicker_;
};

} // namespace bm::win32
