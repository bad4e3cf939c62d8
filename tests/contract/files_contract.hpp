#pragma once
// The batch program's file-system contract: one table of cases that the vault double passes
// natively and the Win32 backend passes under Wine. Each runner supplies the bed.

#include "platform/files.hpp"

#include <memory>
#include <string>

namespace bm::contract {

class FilesBed {
  public:
    virtual ~FilesBed() = default;
    virtual files::FileSystem& files() = 0;
    // A folder of the bed's own, empty at first; it ends in a backslash.
    virtual std::u16string folder() = 0;
    // A share on a server that does not answer, "\\server\share" with no backslash after it.
    virtual std::u16string deadShare() = 0;
};

std::unique_ptr<FilesBed> makeFilesBed();

} // namespace bm::contract
