#pragma once
// The file system contract: one table of cases for every backend of the file system seam, the
// double natively and the Win32 backend under Wine. Each runner supplies the bed.

#include "platform/file_system.hpp"
#include "platform/toolkit.hpp"

#include <memory>
#include <string>

namespace bm::contract {

class FileSystemBed {
  public:
    virtual ~FileSystemBed() = default;
    // The toolkit whose pump brings the answers.
    virtual toolkit::Toolkit& toolkit() = 0;
    virtual filecheck::FileSystem& files() = 0;
    // A folder of the bed's own, empty at first; it ends in a backslash.
    virtual std::u16string folder() = 0;
    virtual void makeFile(const std::u16string& name) = 0;
    virtual void makeFolder(const std::u16string& name) = 0;
};

std::unique_ptr<FileSystemBed> makeFileSystemBed();

} // namespace bm::contract
