/*
 * Acts as an automation object whose properties describe an open-file dialog and whose ShowOpen
 * runs it. invoke matches member names and reads or writes the stored fields; showOpen turns those
 * into settings for the COM file dialog, or for GetOpenFileNameW when the COM one can't be
 * created. Either way the answer ends in fileName_: the chosen path, or empty after a cancel. A
 * failure is thrown instead and leaves that field as it was. Callers set the properties first and
 * read FileName after ShowOpen returns.
 */
#include "platform/win32/native_file_picker.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/wide.hpp"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <type_traits>
#include <vector>

namespace bm::win32 {

using automation::Arg;
using automation::CallKind;
using automation::Member;
using automation::Value;

namespace {

// Long paths are allowed; this is the longest path Win32 knows.
constexpr std::size_t MaxPath = 32768;

bool sameName(std::u16string_view a, std::u16string_view b) {
    // Member names are matched without regard to case, as GetIDsOfNames does.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    return std::ranges::equal(a, b, [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// The one value a property put carries. An argument passed by reference is read through its
// pointer, so the field gets the value it refers to at this moment.
Value argument(std::span<Arg> args) {
    if (args.size() != 1) throw failure(DISP_E_BADPARAMCOUNT);
    return args[0].isRef() ? Value(*args[0].ref) : args[0].value;
}

void noArguments(std::span<Arg> args) {
    if (!args.empty()) throw failure(DISP_E_BADPARAMCOUNT);
}

// Serves a get or a put on one field, with the field's type choosing the conversion. A get must
// come without arguments and a put with exactly one; other call kinds are refused as an unknown
// member. If the conversion throws, the field keeps its old value.
template <class T> Value property(T& field, CallKind kind, std::span<Arg> args) {
    if (kind == CallKind::PropertyGet || kind == CallKind::MethodOrGet) {
        noArguments(args);
        return field;
    }
    if (kind != CallKind::PropertyPut) throw failure(DISP_E_MEMBERNOTFOUND);
    if constexpr (std::is_same_v<T, std::int32_t>)
        field = automation::toInt32(argument(args));
    else
        field = automation::toString(argument(args));
    return std::monostate{};
}

void freeTaskMemory(PWSTR p) noexcept {
    ::CoTaskMemFree(p);
}
using unique_cotaskmem_string = unique_any<PWSTR, freeTaskMemory>;

// A failing step of the dialog; the description says which.
void check(HRESULT hr, const char16_t* step) {
    // Success codes pass silently. A failure reads, for example, "The open-file dialog failed
    // (showing it, 0x80004005)".
    if (FAILED(hr))
        throw failure(hr, std::u16string(u"The open-file dialog failed (") + step + u", " +
                              hexNumber(hr) + u")");
}

// Wine's dialogs copy the typed name, put after the current folder when it is relative, into a
// buffer of MAX_PATH characters, and a longer one kills the process with the user's edits. The
// guard sees the Open command first: a name that long is taken here when it names an existing
// file, and refused with a message otherwise; the dialog never reads it. It hooks the dialog's
// window once the dialog reports its first folder.
class LongNameGuard final : public IFileDialogEvents {
  public:
    // The dialog is held by reference and must outlive the guard.
    explicit LongNameGuard(IFileDialog& dialog) : dialog_(dialog) {}
    LongNameGuard(const LongNameGuard&) = delete;
    LongNameGuard& operator=(const LongNameGuard&) = delete;
    ~LongNameGuard() {
        // The hook's data is a pointer to this object, so it must not stay installed once the
        // object goes.
        if (window_) ::RemoveWindowSubclass(window_, &LongNameGuard::hook, 0);
    }

    // The file taken here, if any.
    const std::optional<std::wstring>& taken() const noexcept { return taken_; }

    // Lives on the stack for one Show; the dialog's references don't own it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IFileDialogEvents)) {
            *out = static_cast<IFileDialogEvents*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: no reference is tracked, and Release never deletes.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }

    HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) noexcept override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* dialog) noexcept override {
        // This event comes again with each change of folder; a set window_ means the hook is
        // already in place.
        if (window_ || !dialog) return S_OK;
        com_ptr<IOleWindow> ole;
        HWND window = nullptr;
        // window_ is set only if every step succeeds, so after a failure the next folder change
        // tries again.
        if (SUCCEEDED(dialog->QueryInterface(IID_IOleWindow, ole.put_void())) && ole &&
            SUCCEEDED(ole->GetWindow(&window)) && window &&
            ::SetWindowSubclass(window, &LongNameGuard::hook, 0, reinterpret_cast<DWORD_PTR>(this)))
            window_ = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*,
                                               FDE_SHAREVIOLATION_RESPONSE*) noexcept override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*,
                                          FDE_OVERWRITE_RESPONSE*) noexcept override {
        return S_OK;
    }

  private:
    static LRESULT CALLBACK hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR self) noexcept {
        // Returning 0 without calling DefSubclassProc keeps the Open command from the dialog.
        // False from handledOpen lets it through as usual.
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK &&
            reinterpret_cast<LongNameGuard*>(self)->handledOpen(window))
            return 0;
        return ::DefSubclassProc(window, message, wParam, lParam);
    }

    // True when the typed name was too long for the dialog, and so was dealt with here.
    bool handledOpen(HWND window) noexcept try {
        unique_cotaskmem_string typed;
        // With no name to judge, the command is left to the dialog.
        if (FAILED(dialog_.GetFileName(typed.put())) || !typed) return false;
        std::wstring name = typed.get();
        // Strips one pair of quotes around the whole name. In "a.txt" "b.txt" the second quote
        // isn't the last character, so that text stays as typed.
        if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"' &&
            name.find(L'"', 1) == name.size() - 1)
            name = name.substr(1, name.size() - 2);
        // A drive with a backslash, as in C:\, or a leading double backslash counts as a full
        // path; anything else is put after the current folder.
        const bool full =
            (name.size() >= 3 && name[1] == L':' && name[2] == L'\\') || name.starts_with(L"\\\\");
        std::wstring path = name;
        if (!full) {
            com_ptr<IShellItem> folder;
            unique_cotaskmem_string folderPath;
            // A folder without a file-system path can't be put in front, so the name's own length
            // decides.
            if (FAILED(dialog_.GetFolder(folder.put())) || !folder ||
                FAILED(folder->GetDisplayName(SIGDN_FILESYSPATH, folderPath.put())) || !folderPath)
                return name.size() >= MAX_PATH ? refuse(window, name) : false;
            path = std::wstring(folderPath.get()) + L"\\" + name;
        }
        // It is the joined length that counts: a folder of 200 characters, a backslash and a name
        // of 70 make 271, past the limit of 260, although the name alone is short.
        if (path.size() < MAX_PATH) return false; // the dialog copes
        std::wstring canonical(path.size() + 1, L'\0');
        const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(canonical.size()),
                                           canonical.data(), nullptr);
        // GetFullPathNameW returns 0 on failure, and the size it needs when the buffer is too
        // small. On success the count leaves out the terminator, so it is less than the buffer's
        // size.
        if (n == 0 || n >= canonical.size()) return refuse(window, name);
        canonical.resize(n);
        const DWORD attributes = ::GetFileAttributesW(canonical.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return refuse(window, name);
        // Stored before Close, which ends the running Show; showItemDialog then looks here ahead
        // of the dialog's own result.
        taken_ = std::move(canonical);
        dialog_.Close(S_OK);
        return true;
    } catch (...) {
        return true; // nothing reaches the dialog that could take it down
    }

    // Always true, which tells the hook that the command is used up; the dialog stays open for
    // another try.
    bool refuse(HWND window, const std::wstring& name) {
        const std::wstring text =
            name + L"\r\nFile not found.\r\nCheck the file name and try again.";
        ::MessageBoxW(window, text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
        return true;
    }

    IFileDialog& dialog_;
    // Null until the hook is installed; the destructor unhooks this window.
    HWND window_ = nullptr;
    std::optional<std::wstring> taken_;
};

} // namespace

// Builds the double-terminated list GetOpenFileNameW reads: "Text|*.txt" becomes Text, null,
// *.txt, null, null. An empty filter stays empty, and the caller then passes a null pointer.
std::wstring dialogFilter(std::u16string_view filter) {
    if (filter.empty()) return {};
    std::wstring result = wide(filter);
    std::replace(result.begin(), result.end(), L'|', L'\0');
    // A filter ending in a bar already has its first terminator from the replacement.
    if (result.back() != L'\0') result += L'\0';
    result += L'\0';
    return result;
}

// Asking for OFN_FILEMUSTEXIST with OFN_ALLOWMULTISELECT, for instance, gives OFN_FILEMUSTEXIST
// with OFN_EXPLORER.
DWORD dialogFlags(std::int32_t requested) {
    // The caller may ask for more than picking one existing file needs. Kept: the checks that the
    // path and the file exist, and hiding the read-only box; the Explorer-style dialog always.
    // Dropped: a hook (there is no hook procedure), the Help button (nobody answers it),
    // multiple selection (FileName must stay one path), the create prompt (we pick existing
    // files), the read-only box's state and share-aware reporting (both hidden or unused here),
    // and short names (the Explorer-style dialog ignores them; long paths are wanted).
    constexpr DWORD kept = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    return (static_cast<DWORD>(requested) & kept) | OFN_EXPLORER;
}

// Starts from the dialog's own defaults, so options not named here survive. The two existence
// checks are cleared first and come back only if requested; multiple selection stays off, because
// GetResult yields a single item.
FILEOPENDIALOGOPTIONS dialogOptions(FILEOPENDIALOGOPTIONS defaults, std::int32_t requested) {
    const auto asked = static_cast<DWORD>(requested);
    FILEOPENDIALOGOPTIONS options =
        defaults & ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_ALLOWMULTISELECT | FOS_PATHMUSTEXIST |
                                                       FOS_FILEMUSTEXIST);
    // Limits the choice to items with a file-system path, which showItemDialog reads afterwards.
    options |= FOS_FORCEFILESYSTEM;
    if (asked & OFN_PATHMUSTEXIST) options |= FOS_PATHMUSTEXIST;
    if (asked & OFN_FILEMUSTEXIST) options |= FOS_FILEMUSTEXIST;
    return options;
}

// Splits the filter at the bars and pairs the fields as name and pattern. A last field without a
// partner is dropped: "Text|*.txt|All" gives one pair.
std::vector<std::pair<std::wstring, std::wstring>> dialogFileTypes(std::u16string_view filter) {
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= filter.size(); ++i) {
        if (i == filter.size() || filter[i] == u'|') {
            // Empty fields between bars are kept, or later names and patterns would pair up
            // wrongly. A bar at the very end adds no field.
            if (i < filter.size() || i > start)
                fields.push_back(wide(filter.substr(start, i - start)));
            start = i + 1;
        }
    }
    std::vector<std::pair<std::wstring, std::wstring>> types;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        types.emplace_back(std::move(fields[i]), std::move(fields[i + 1]));
    return types;
}

// Gives the folder back if it exists and is a directory, and an empty string otherwise; both
// dialogs then open without a start folder.
std::wstring usableStartFolder(std::u16string_view folder) {
    if (folder.empty() || folder.size() >= MAX_PATH) return {};
    std::wstring text = wide(folder);
    // The Win32 calls stop at the first null, so they would check and open a different, shorter
    // path.
    if (text.find(L'\0') != std::wstring::npos) return {};
    const DWORD attributes = ::GetFileAttributesW(text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return text;
}

// Accepts the buffer only if it holds one whole path. For C:\a\b.txt the offset is 5, inside the
// 10 characters before the first null. With several files the folder comes first and a null
// follows it, so the offset lies at or past that null and there is no answer.
std::optional<std::wstring> classicAnswer(std::wstring_view buffer, std::size_t fileOffset) {
    const std::size_t length = std::min(buffer.size(), buffer.find(L'\0'));
    if (fileOffset == 0 || fileOffset >= length || buffer[fileOffset - 1] == L'\0')
        return std::nullopt;
    return std::wstring(buffer.substr(0, length));
}

Value NativeFilePicker::invoke(const Member& member, CallKind kind, std::span<Arg> args) {
    // Members are known by name alone; no dispatch numbers are given out.
    if (member.isDispid()) throw failure(DISP_E_MEMBERNOTFOUND);
    const auto& name = std::get<std::u16string>(member.id);
    if (sameName(name, u"Filter")) return property(filter_, kind, args);
    if (sameName(name, u"DialogTitle")) return property(dialogTitle_, kind, args);
    if (sameName(name, u"Flags")) return property(flags_, kind, args);
    if (sameName(name, u"InitDir")) return property(initDir_, kind, args);
    if (sameName(name, u"FileName")) return property(fileName_, kind, args);
    if (sameName(name, u"ShowOpen")) {
        // ShowOpen can be called but neither read nor assigned as a property.
        if (kind != CallKind::Method && kind != CallKind::MethodOrGet)
            throw failure(DISP_E_MEMBERNOTFOUND);
        noArguments(args);
        showOpen();
        return std::monostate{};
    }
    throw failure(DISP_E_UNKNOWNNAME);
}

automation::Object NativeFilePicker::queryInterface(automation::Guid) {
    throw failure(E_NOINTERFACE);
}

void NativeFilePicker::showOpen() {
    com_ptr<IFileOpenDialog> dialog;
    // The classic dialog steps in only when creation fails, as it does on a thread where COM isn't
    // initialised. Once the COM dialog exists, its later failures are thrown.
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileOpenDialog, dialog.put_void())) ||
        !dialog) {
        showClassicDialog();
        return;
    }
    showItemDialog(*dialog.get());
}

void NativeFilePicker::showItemDialog(IFileOpenDialog& dialog) {
    // All settings must be in place before Show, which doesn't return until the dialog closes.
    FILEOPENDIALOGOPTIONS defaults = 0;
    check(dialog.GetOptions(&defaults), u"reading its options");
    check(dialog.SetOptions(dialogOptions(defaults, flags_)), u"setting its options");
    if (!dialogTitle_.empty())
        check(dialog.SetTitle(wide(dialogTitle_).c_str()), u"setting its title");

    const auto types = dialogFileTypes(filter_);
    if (!types.empty()) {
        std::vector<COMDLG_FILTERSPEC> fileTypes;
        // These entries point into the strings of types, which must stay unchanged until
        // SetFileTypes has run.
        for (const auto& [name, pattern] : types)
            fileTypes.push_back(COMDLG_FILTERSPEC{name.c_str(), pattern.c_str()});
        check(dialog.SetFileTypes(static_cast<UINT>(fileTypes.size()), fileTypes.data()),
              u"setting its file types");
        // File types are counted from 1, so this is the first pair.
        check(dialog.SetFileTypeIndex(1), u"choosing its file type");
    }

    // A start folder it can't take only costs the start folder.
    if (const std::wstring folder = usableStartFolder(initDir_); !folder.empty()) {
        com_ptr<IShellItem> item;
        if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                    item.put_void())) &&
            item)
            dialog.SetFolder(item.get());
    }

    LongNameGuard guard(dialog);
    DWORD cookie = 0;
    // If Advise fails, the dialog still runs, just without the guard's events and hook.
    const bool advised = SUCCEEDED(dialog.Advise(&guard, &cookie));
    const HRESULT shown = dialog.Show(owner_ ? owner_() : nullptr);
    if (advised) dialog.Unadvise(cookie);
    // Checked before Show's result: the guard closed the dialog itself, so GetResult has no file
    // to give.
    if (guard.taken()) {
        fileName_ = utf16(*guard.taken());
        return;
    }
    // Cancelling isn't a failure; the caller sees it as an empty FileName.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        fileName_.clear();
        return;
    }
    check(shown, u"showing it");
    com_ptr<IShellItem> chosen;
    check(dialog.GetResult(chosen.put()), u"reading the chosen file");
    // A success code with a null item would otherwise be dereferenced below.
    if (!chosen) check(E_POINTER, u"reading the chosen file");
    unique_cotaskmem_string path;
    check(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.put()), u"reading the chosen path");
    fileName_ = path ? utf16(path.get()) : std::u16string();
}

void NativeFilePicker::showClassicDialog() {
    // ofn holds bare pointers into these locals, so they must live until GetOpenFileNameW returns.
    const std::wstring filter = dialogFilter(filter_);
    const std::wstring title = wide(dialogTitle_);
    const std::wstring initDir = usableStartFolder(initDir_);
    std::vector<wchar_t> file(MaxPath, L'\0');
    // The comparison leaves room for at least one null after the name. A longer name is skipped,
    // and the dialog starts with none.
    if (fileName_.size() < file.size()) std::copy(fileName_.begin(), fileName_.end(), file.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner_ ? owner_() : nullptr;
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initDir.empty() ? nullptr : initDir.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.Flags = dialogFlags(flags_);

    if (::GetOpenFileNameW(&ofn)) {
        const auto answer =
            classicAnswer(std::wstring_view(file.data(), file.size()), ofn.nFileOffset);
        if (!answer)
            throw failure(E_UNEXPECTED, u"The open-file dialog gave back several files, or no "
                                        u"whole path, where one file was asked for");
        fileName_ = utf16(*answer);
        return;
    }
    // Zero here means the user cancelled; other values are the common dialog's own codes.
    const DWORD error = ::CommDlgExtendedError();
    if (error == 0) { // cancelled
        fileName_.clear();
        return;
    }
    // These codes aren't Win32 errors, so they go under FACILITY_ITF: 0x3002 becomes 0x80043002,
    // while the text shows 0x00003002.
    const HRESULT hr = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, error);
    throw failure(hr, u"The open-file dialog failed (common dialog error " +
                          hexNumber(static_cast<HRESULT>(error)) + u")");
}

} // namespace bm::win32
