// The automation contract's bed natively, a second time: the same document-server double over
// the batch program's vault, whose documents and parts are files.

#include "contract/automation_contract.hpp"
#include "doubles/fake_vault.hpp"

namespace bm::contract {
namespace {

class FakeVaultAutomationBed final : public AutomationBed {
  public:
    FakeVaultAutomationBed() { au_.cadRunning = false; }

    automation::Automation& automation() override { return au_; }
    std::u16string document(const std::vector<std::u16string>& parts) override {
        std::vector<std::u16string> refs;
        for (const auto& p : parts) {
            vault_.file(partPath(p));
            vault_.file(movedPart(p));
            refs.push_back(partPath(p));
        }
        vault_.document(u"C:\\Contract\\Frame.iam", refs);
        return u"C:\\Contract\\Frame.iam";
    }
    std::u16string partPath(const std::u16string& part) override {
        return u"C:\\Contract\\Parts\\" + part;
    }
    std::u16string movedPart(const std::u16string& part) override {
        return u"C:\\Contract\\Moved\\" + part;
    }
    std::optional<std::u16string> missingPart() override { return u"C:\\Contract\\Gone\\Bolt.ipt"; }

  private:
    fakes::FakeAutomation au_;
    fakes::FakeVault vault_{au_};
};

} // namespace

std::unique_ptr<AutomationBed> makeAutomationBed() {
    return std::make_unique<FakeVaultAutomationBed>();
}

} // namespace bm::contract
