#include "platform/win32/native_file_picker.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/wide.hpp"

#include <commdlg.h>

#include <algorithm>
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

Value argument(std::span<Arg> args) {
    if (args.size() != 1) throw failure(DISP_E_BADPARAMCOUNT);
    return args[0].isRef() ? Value(*args[0].ref) : args[0].value;
}

void noArguments(std::span<Arg> args) {
    if (!args.empty()) throw failure(DISP_E_BADPARAMCOUNT);
}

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

} // namespace

std::wstring dialogFilter(std::u16string_view filter) {
    if (filter.empty()) return {};
    std::wstring result = wide(filter);
    std::replace(result.begin(), result.end(), L'|', L'\0');
    if (result.back() != L'\0') result += L'\0';
    result += L'\0';
    return result;
}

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

Value NativeFilePicker::invoke(const Member& member, CallKind kind, std::span<Arg> args) {
    if (member.isDispid()) throw failure(DISP_E_MEMBERNOTFOUND);
    const auto& name = std::get<std::u16string>(member.id);
    if (sameName(name, u"Filter")) return property(filter_, kind, args);
    if (sameName(name, u"DialogTitle")) return property(dialogTitle_, kind, args);
    if (sameName(name, u"Flags")) return property(flags_, kind, args);
    if (sameName(name, u"InitDir")) return property(initDir_, kind, args);
    if (sameName(name, u"FileName")) return property(fileName_, kind, args);
    if (sameName(name, u"ShowOpen")) {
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
    const std::wstring filter = dialogFilter(filter_);
    const std::wstring title = wide(dialogTitle_);
    const std::wstring initDir = wide(initDir_);
    std::vector<wchar_t> file(MaxPath, L'\0');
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
        fileName_ = utf16(file.data());
        return;
    }
    const DWORD error = ::CommDlgExtendedError();
    if (error == 0) { // cancelled
        fileName_.clear();
        return;
    }
    const HRESULT hr = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, error);
    throw failure(hr, u"The open-file dialog failed (common dialog error " +
                          hexNumber(static_cast<HRESULT>(error)) + u")");
}

} // namespace bm::win32
