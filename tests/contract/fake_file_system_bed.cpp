// The file system contract's bed natively: the double, answering whatever is open at each pump.

#include "contract/file_system_contract.hpp"
#include "doubles/fake_file_system.hpp"
#include "doubles/fake_toolkit.hpp"

namespace bm::contract {
namespace {

// Couples the two doubles so that checks are answered from the pump: the toolkit's hook calls
// answerAll() on the file system before a pump.
class FakeFileSystemBed final : public FileSystemBed {
  public:
    FakeFileSystemBed() {
        // The hook holds this, so the bed has to stay at one address.
        tk_.beforePump = [this] { fs_.answerAll(); };
        fs_.folders.insert(folder());
    }
    toolkit::Toolkit& toolkit() override { return tk_; }
    filecheck::FileSystem& files() override { return fs_; }
    std::u16string folder() override { return u"C:\\Bed\\"; }
    void makeFile(const std::u16string& name) override { fs_.files.insert(folder() + name); }
    void makeFolder(const std::u16string& name) override {
        // Folders are stored with a closing backslash, as "C:\Bed\Moved\", files without.
        fs_.folders.insert(folder() + name + u"\\");
    }

  private:
    fakes::FakeToolkit tk_;
    fakes::FakeFileSystem fs_;
};

} // namespace

std::unique_ptr<FileSystemBed> makeFileSystemBed() {
    return std::make_unique<FakeFileSystemBed>();
}

} // namespace bm::contract
