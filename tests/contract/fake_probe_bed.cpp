// The probe contract's bed natively: the batch program's vault double, which is the probe's
// double as well.

#include "contract/probe_contract.hpp"
#include "doubles/fake_vault.hpp"

namespace bm::contract {
namespace {

class FakeProbeBed final : public ProbeBed {
  public:
    FakeProbeBed() {
        vault_.folder(u"C:\\Bed");
        vault_.unreachableRoots.insert(probe::rootOf(deadShare()));
    }
    probe::Probe& probe() override { return vault_; }
    std::u16string folder() override { return u"C:\\Bed\\"; }
    void makeFile(const std::u16string& name) override { vault_.file(folder() + name); }
    void makeFolder(const std::u16string& name) override { vault_.folder(folder() + name); }
    std::u16string deadShare() override { return u"\\\\nosuchserver-bm\\share"; }

  private:
    fakes::FakeAutomation au_;
    fakes::FakeVault vault_{au_};
};

} // namespace

std::unique_ptr<ProbeBed> makeProbeBed() {
    return std::make_unique<FakeProbeBed>();
}

} // namespace bm::contract
