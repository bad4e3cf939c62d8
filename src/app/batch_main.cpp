// brindlemark-batch.exe: the console entry point. COM on this thread, the Win32 file system,
// console and worker processes, and the last border that no failure crosses.

#include "batch/batch.hpp"
#include "batch/text.hpp"
#include "platform/win32/com_automation.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_console.hpp"
#include "platform/win32/win32_document_locks.hpp"
#include "platform/win32/win32_files.hpp"
#include "platform/win32/win32_probe.hpp"
#include "platform/win32/worker_process.hpp"

#include <windows.h>

#include <new>
#include <string>
#include <vector>

namespace {

int run(int argc, wchar_t** argv) {
    using namespace bm::win32;
    // Apartment-threaded, as the document server's in-process objects expect: their calls then
    // go straight to them.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) throw failure(com);
    const unique_couninitialize_call comInitialized(true);

    // Never destroyed: a look that ran out of time may still be inside one of them when the
    // program ends.
    static Win32Files& files = *new Win32Files;
    static Win32Probe& probe = *new Win32Probe;
    Win32Console console;
    ComAutomation automation;
    WorkerLauncher launcher(executablePath(), L"--worker");
    Win32DocumentLocks locks;
    Win32Profile profile;
    bm::batch::Environment env{automation,          files,   probe, console, launcher, locks,
                               bm::probe::Deadline, &profile};

    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf16(argv[i]));
    return bm::batch::run(args, env);
}

void report(const std::u16string& text) noexcept {
    try {
        bm::win32::StandardStream(STD_ERROR_HANDLE)
            .write("brindlemark-batch: " + bm::batch::toUtf8(text) + "\n");
    } catch (...) {
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        return run(argc, argv);
    } catch (const bm::Failure& f) {
        report(f.description());
    } catch (const std::bad_alloc&) {
        report(u"Out of memory.");
    } catch (...) {
        report(u"An internal error occurred.");
    }
    return 1;
}
