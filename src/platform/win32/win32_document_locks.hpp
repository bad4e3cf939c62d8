#pragma once
// The per-document lock on Win32: a lock file beside the document.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/document_locks.hpp"

#include <string>

namespace bm::win32 {

class Win32DocumentLocks final : public locks::DocumentLocks {
  public:
    locks::Attempt lock(std::u16string_view document) override;
};

// "<name>.~lock" beside the file that the path names, links followed.
std::wstring lockFilePath(std::u16string_view document);

} // namespace bm::win32
