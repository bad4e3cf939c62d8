#pragma once
// The program's entry into its own logic and the shared state of one run.

#include "driver/steps.hpp"
#include "platform/automation.hpp"
#include "platform/process.hpp"
#include "platform/toolkit.hpp"

#include <memory>
#include <string>
#include <vector>

namespace bm::window {
class ShowTargetForm;
}

namespace bm::driver {

// Shared state, one instance for the whole run.
struct MainModule {
    MainModule(toolkit::Toolkit& tk, automation::Automation& au, process::Process& pr);
    ~MainModule();

    toolkit::Toolkit& toolkit;
    automation::Automation& automation;
    process::Process& process;

    std::u16string DocPath;
    bool Finished = false;
    automation::Object DocServer;
    automation::Object TargetDoc;
    std::vector<std::u16string> OrgFileNames;
    LastFailure lastFailure;

    // The one window; created, hidden, by its first use.
    window::ShowTargetForm& ShowTargetForm();
    bool windowExists() const noexcept { return form_ != nullptr; }

    // Creates the document server when DocServer holds none, as before every use of it.
    automation::Object& docServer();

    // OrgFileNames(i), failing like an array subscript when i is out of its bounds.
    std::u16string& orgFileName(std::int32_t i);

  private:
    std::unique_ptr<window::ShowTargetForm> form_;
};

// Runs the whole program once. Returns the process exit code.
int Main(toolkit::Toolkit& tk, automation::Automation& au, process::Process& pr);

inline constexpr char16_t ProgramTitle[] = u"Brindlemark";

} // namespace bm::driver
