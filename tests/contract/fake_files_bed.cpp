// The file-system contract's bed natively: the batch program's vault double.

#include "contract/files_contract.hpp"
#include "doubles/fake_vault.hpp"
#include "platform/probe.hpp"

namespace bm::contract {
namespace {

// Runs the files contract over the vault double, with one folder present and one share root marked
// unreachable before a case starts.
class FakeFilesBed final : public FilesBed {
  public:
    FakeFilesBed() {
        vault_.folder(u"C:\\Bed");
        vault_.unreachableRoots.insert(probe::rootOf(deadShare()));
    }
    files::FileSystem& files() override { return vault_; }
    std::u16string folder() override { return u"C:\\Bed\\"; }
    std::u16string deadShare() override { return u"\\\\nosuchserver-bm\\share"; }

  private:
    fakes::FakeAutomation au_;
    // Takes au_ in its initialiser, so au_ has to come first in the class.
    fakes::FakeVault vault_{au_};
};

} // namespace

std::unique_ptr<FilesBed> makeFilesBed() {
    return std::make_unique<FakeFilesBed>();
}

} // namespace bm::contract
