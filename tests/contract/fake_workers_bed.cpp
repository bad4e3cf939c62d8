// The worker contract's bed natively: workers that run in this process over the vault double.

#include "contract/workers_contract.hpp"
#include "doubles/fake_vault.hpp"

namespace bm::contract {
namespace {

class FakeWorkersBed final : public WorkersBed {
  public:
    FakeWorkersBed() { ending_.crashOn.insert(document()); }
    workers::Launcher& launcher() override { return launcher_; }
    workers::Launcher& ending() override { return ending_; }
    std::u16string document() override { return u"C:\\Bed\\Frame.iam"; }

  private:
    fakes::FakeAutomation au_;
    fakes::FakeVault vault_{au_};
    fakes::FakeLauncher launcher_{au_, vault_};
    fakes::FakeLauncher ending_{au_, vault_};
};

} // namespace

std::unique_ptr<WorkersBed> makeWorkersBed() {
    return std::make_unique<FakeWorkersBed>();
}

} // namespace bm::contract
