#pragma once
// The shared state of one run. The driver and the window's handlers both act on it, and neither
// includes the other: this sits beneath both.

#include "platform/automation.hpp"
#include "platform/document_locks.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"
#include "platform/toolkit.hpp"
#include "run/steps.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bm::run {

// Shared state, one instance for the whole run.
struct MainModule {
    MainModule(toolkit::Toolkit& tk, automation::Automation& au, process::Process& pr,
               filecheck::FileSystem& fs)
        : toolkit(tk), automation(au), process(pr), files(fs) {}

    toolkit::Toolkit& toolkit;
    automation::Automation& automation;
    process::Process& process;
    filecheck::FileSystem& files;
    // Where "Set And Close" keeps its journal; none: it keeps none.
    files::FileSystem* journalFiles = nullptr;
    profile::Profile* profile = nullptr;

    std::u16string DocPath;
    bool Finished = false;
    automation::Object DocServer;
    automation::Object TargetDoc;
    std::vector<std::u16string> OrgFileNames;
    LastFailure lastFailure;

    // The document's lock, held from its opening to after its save so that no other run of ours
    // saves it in between. None is taken without a lock seam.
    locks::DocumentLocks* locks = nullptr;
    std::unique_ptr<locks::Lock> documentLock;
    // Takes the lock unless it is held already. False only when another run holds it; where no
    // lock can be had at all, the server's own check before it replaces the file still stands.
    bool lockDocument();

    // Creates the document server when DocServer holds none, as before every use of it.
    automation::Object& docServer();

    // OrgFileNames(i), failing like an array subscript when i is out of its bounds.
    std::u16string& orgFileName(std::int32_t i);
};

} // namespace bm::run
