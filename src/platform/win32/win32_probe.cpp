#include "platform/win32/win32_probe.hpp"

#include "platform/path_rules.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/wide.hpp"

namespace bm::win32 {

using probe::Answer;

Answer answerFor(DWORD error) noexcept {
    switch (error) {
    // Nothing of that name: no file, no folder on the way, no such drive letter.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return Answer::Missing;
    // The drive, server or share did not answer: what is there can't be known from here.
    // ERROR_BAD_DEV_TYPE is what Wine answers for a server that does not exist.
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
    case ERROR_BAD_DEV_TYPE:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NET_RESP:
    case ERROR_NETWORK_BUSY:
    case ERROR_REM_NOT_LIST:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_NET_OR_BAD_PATH:
    case ERROR_SEM_TIMEOUT:
        return Answer::Unreachable;
    // Access denied, a sharing violation and the rest say nothing about the file.
    default:
        return Answer::CantTell;
    }
}

std::wstring longPath(std::u16string_view path) {
    if (path.size() < MAX_PATH - 12) return wide(path);
    return wide(pathrules::longForm(path));
}

probe::Result Win32Probe::look(std::u16string_view path) {
    if (path.empty()) return {Answer::Missing, {}};
    const DWORD attributes = ::GetFileAttributesW(longPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return {(attributes & FILE_ATTRIBUTE_DIRECTORY) ? Answer::Missing : Answer::Exists, {}};
    const DWORD error = ::GetLastError();
    const Answer answer = answerFor(error);
    if (answer == Answer::Missing) return {answer, {}};
    return {answer, failure(HRESULT_FROM_WIN32(error)).description()};
}

std::u16string foldName(std::u16string_view text) {
    std::u16string out(text);
    if (text.empty() || text.size() > 0x7FFFFFFF) return out;
    const std::wstring in = wide(text);
    std::wstring upper(in.size(), L'\0');
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in.data(),
                                  static_cast<int>(in.size()), upper.data(),
                                  static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n == static_cast<int>(in.size())) return utf16(upper);
    // The mapping must keep every position; where it can't, the letters of ASCII still fold.
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return out;
}

bool Win32Probe::sameName(std::u16string_view a, std::u16string_view b) const {
    return a.size() == b.size() && foldName(a) == foldName(b);
}

} // namespace bm::win32
