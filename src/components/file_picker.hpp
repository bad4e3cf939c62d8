#pragma once
// The common open-file dialog component, late bound by member name.

#include "platform/automation.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bm::components {

class FilePicker {
  public:
    // Tried in this order; the first that can be created is used.
    static constexpr std::array<std::u16string_view, 4> ProgIds{
        u"UserAccounts.CommonDialog", u"UserAccounts.CommonDialog.1", u"MSComDlg.CommonDialog.1",
        u"MSComDlg.CommonDialog"};

    static constexpr char16_t Filter[] =
        u"All Types (*.ipt;*.iam;*.idw;*.stp;*.step)|*.ipt;*.iam;*.idw;*.stp;*.step|"
        u"Parts (*.ipt)|*.ipt|Assemblies (*.iam)|*.iam|Drawings (*.idw)|*.idw|"
        u"STEP Files (*.stp;*.step)|*.stp;*.step|";
    static constexpr char16_t Title[] = u"Multiple Open";
    // OFN_READONLY | OFN_HIDEREADONLY | OFN_SHOWHELP | OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT |
    // OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_CREATEPROMPT | OFN_SHAREAWARE |
    // OFN_NOLONGNAMES | OFN_EXPLORER
    static constexpr std::int32_t Flags = 0xC7A35;

    FilePicker() = default;
    explicit FilePicker(automation::Object o) : object_(std::move(o)) {}

    static FilePicker create(automation::Automation& au, std::u16string_view progId);
    static FilePicker createNative(automation::Automation& au);

    bool isNone() const noexcept { return object_.isNone(); }
    void release() noexcept { object_.reset(); }

    void setFilter(const std::u16string& v) const;
    void setDialogTitle(const std::u16string& v) const;
    void setFlags(std::int32_t v) const;
    void setInitDir(const std::u16string& v) const;
    void showOpen() const;
    std::u16string fileName() const;

  private:
    void put(std::u16string name, automation::Value v) const;
    automation::Object object_;
};

} // namespace bm::components
