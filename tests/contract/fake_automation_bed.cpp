// The automation contract's bed natively: the fake automation and its document server.

#include "contract/automation_contract.hpp"
#include "doubles/fake_automation.hpp"

namespace bm::contract {
namespace {

// Answers the automation contract out of memory: document() records the part paths as the
// references of one fixed document name and creates no files. The constructor marks the CAD
// program as not running before a case can reach the double.
class FakeAutomationBed final : public AutomationBed {
  public:
    FakeAutomationBed() { au_.cadRunning = false; }

    automation::Automation& automation() override { return au_; }
    std::u16string document(const std::vector<std::u16string>& parts) override {
        // Paths are appended, so a second call would add to the earlier references, not replace
        // them.
        for (const auto& p : parts)
            au_.referencePaths.push_back(partPath(p));
        return u"C:\\Contract\\Frame.iam";
    }
    std::u16string partPath(const std::u16string& part) override {
        return u"C:\\Contract\\Parts\\" + part;
    }
    std::u16string movedPart(const std::u16string& part) override {
        return u"C:\\Contract\\Moved\\" + part;
    }

    std::optional<std::u16string> missingPart() override { return std::nullopt; }

  private:
    fakes::FakeAutomation au_;
};

} // namespace

std::unique_ptr<AutomationBed> makeAutomationBed() {
    return std::make_unique<FakeAutomationBed>();
}

} // namespace bm::contract
