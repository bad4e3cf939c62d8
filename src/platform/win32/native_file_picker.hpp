#pragma once
// The platform's open-file dialog, answering the common dialog control's members by name. It is
// a local object of ours, not a COM object. It shows the item dialog (IFileOpenDialog), which
// hands back one shell item, so no buffer can be too small and only one file can come back; the
// classic GetOpenFileName dialog stands in only where the item dialog can't be created.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/automation.hpp"

#include <windows.h>

#include <shobjidl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    void showItemDialog(IFileOpenDialog& dialog);
    void showClassicDialog();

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

// The item dialog's options, from its defaults and the classic flags asked for: the checks that
// the path and the file exist as asked, one file only, and only files of the file system.
FILEOPENDIALOGOPTIONS dialogOptions(FILEOPENDIALOGOPTIONS defaults, std::int32_t requested);

// The description and pattern pairs of "Text|*.a|Other|*.b|"; a description without its pattern
// is dropped.
std::vector<std::pair<std::wstring, std::wstring>> dialogFileTypes(std::u16string_view filter);

// The start folder, when the dialog can take it: an existing folder, shorter than MAX_PATH (the
// shell's limit, past which Wine's dialogs fault). Empty otherwise: the dialog then opens
// without one.
std::wstring usableStartFolder(std::u16string_view folder);

// The one file of a classic dialog's answer in `buffer`, whose name starts at `fileOffset`. None
// when the answer has the multi-select layout (folder NUL name NUL name ... NUL NUL), which comes
// back when several quoted names are typed even though the flag is off, or is malformed.
std::optional<std::wstring> classicAnswer(std::wstring_view buffer, std::size_t fileOffset);

} // namespace bm::win32
