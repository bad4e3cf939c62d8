// The console contract's bed natively: the batch program's console double.

#include "contract/console_contract.hpp"
#include "doubles/fake_vault.hpp"

namespace bm::contract {
namespace {

// Hands the contract a console double that keeps its own output texts and variables, so a variable
// set here goes when the bed does.
class FakeConsoleBed final : public ConsoleBed {
  public:
    console::Console& console() override { return con_; }
    std::string outText() override { return con_.stdoutText(); }
    std::string errText() override { return con_.stderrText(); }
    void setVariable(const std::u16string& name, const std::u16string& value) override {
        con_.variables[name] = value;
    }

  private:
    fakes::FakeAutomation au_;
    // Built from au_, so au_ must stay declared above it: members are initialised in declaration
    // order.
    fakes::FakeConsole con_{au_};
};

} // namespace

std::unique_ptr<ConsoleBed> makeConsoleBed() {
    return std::make_unique<FakeConsoleBed>();
}

} // namespace bm::contract
