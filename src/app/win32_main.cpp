// The program's entry: COM on the GUI thread, the three backends, and the last border that no
// failure crosses.

#include "driver/main.hpp"
#include "platform/win32/com_automation.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/native_file_picker.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_document_locks.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_files.hpp"
#include "platform/win32/win32_probe.hpp"
#include "platform/win32/win32_process.hpp"
#include "platform/win32/win32_toolkit.hpp"

#ifdef BM_SERVER_TIMING
#include "app/server_timing.hpp"
#endif

#include <windows.h>

#include <memory>
#include <new>
#include <string>

namespace {

int run() {
    using namespace bm::win32;
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) throw failure(com);
    const unique_couninitialize_call comInitialized(true);
    // The open-file dialog uses OLE (drag and drop, the shell's views) on this thread.
    const HRESULT ole = ::OleInitialize(nullptr);
    if (FAILED(ole)) throw failure(ole);
    const unique_oleuninitialize_call oleInitialized(true);

    Win32Toolkit toolkit;
    ComAutomation components([&toolkit] {
        return bm::automation::Object(
            std::make_shared<NativeFilePicker>([&toolkit] { return toolkit.ownerWindow(); }));
    });
#ifdef BM_SERVER_TIMING
    // The benchmarks' build: every call into the outside components is timed.
    const auto timed = bm::app::timedAutomation(components);
    bm::automation::Automation& automation = *timed;
#else
    bm::automation::Automation& automation = components;
#endif
    Win32Process process;
#ifdef BM_CHECK_DELAY_MS
    // The benchmarks' build: every existence check answers this much later, as a slow share.
    struct SlowProbe final : bm::probe::Probe {
        bm::probe::Result look(std::u16string_view path) override {
            ::Sleep(BM_CHECK_DELAY_MS);
            return Win32Probe().look(path);
        }
        bool sameName(std::u16string_view a, std::u16string_view b) const override {
            return Win32Probe().sameName(a, b);
        }
    };
    Win32FileSystem files(std::make_shared<SlowProbe>());
#else
    Win32FileSystem files;
#endif
    Win32DocumentLocks locks;
    // "Set And Close" keeps its journal where brindlemark-batch keeps its own.
    Win32Files journalFiles;
    Win32Profile profile;
    return bm::driver::Main(toolkit, automation, process, files, locks, &journalFiles, &profile);
}

// The platform's report of a failure that the program does not handle itself.
void reportUnhandled(std::u16string_view description, HRESULT number) noexcept {
    const wchar_t* title = L"Brindlemark";
    try {
        const std::u16string text =
            u"Brindlemark has to stop because of an error that it does not handle:\r\n\r\n" +
            std::u16string(description) + u"\r\n\r\nError number: " + bm::win32::hexNumber(number);
        ::MessageBoxW(nullptr, bm::win32::wide(text).c_str(), title,
                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    } catch (...) {
        ::MessageBoxW(nullptr,
                      L"Brindlemark has to stop because of an error that it does not handle.",
                      title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        return run();
    } catch (const bm::Failure& f) {
        reportUnhandled(f.description(), f.number());
    } catch (const std::bad_alloc&) {
        reportUnhandled(u"Out of memory.", E_OUTOFMEMORY);
    } catch (...) {
        reportUnhandled(u"An internal error occurred.", E_UNEXPECTED);
    }
    return 1;
}
