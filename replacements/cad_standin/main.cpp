// cad_standin.exe: stands in for a running CAD application in the end-to-end tests. It puts an
// automation object in the running object table under the CAD application's class and logs every
// document it is asked to open.
//
//   cad_standin.exe --register | --unregister     (the ProgID, for attaching only)
//   cad_standin.exe --log FILE [--timeout-seconds N] [--ready-file FILE]
//   cad_standin.exe --stop                        (asks a running stand-in to end)

#include "dispatch.hpp"
#include "win32_support.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

using bm::com::Call;
using bm::com::CallKind;
using bm::com::InvokeError;
using bm::com::Member;
using bm::win32::com_ptr;
using bm::win32::unique_variant;

// Publishes an automation object in the running object table, and appends a line to a log file for
// each Open call that reaches it. A client attaches to the application object, reads Documents and
// calls Open on what it gets. In the serving process, run sets up the log, the stop event, COM and
// the registration in that order, then serve pumps messages until it is told to end. A second
// process started with --stop reaches the first only through the named event. Exit codes are 0 for
// success, 1 for a failure, 2 for wrong usage and 3 for a time-out.
constexpr const wchar_t* ProgId = L"Inventor.Application";
// Our own class id for that ProgID. {7A4C1E52-3B9D-4F60-8E21-5D7C9A0B3F14}
constexpr CLSID StandinClassId = {
    0x7A4C1E52, 0x3B9D, 0x4F60, {0x8E, 0x21, 0x5D, 0x7C, 0x9A, 0x0B, 0x3F, 0x14}};
constexpr const wchar_t* StopEventName = L"BrindlemarkCadStandinStop";
constexpr const wchar_t* Source = L"CAD application stand-in";
constexpr DWORD DefaultTimeoutSeconds = 120;

// Both ids may be 1 because each object has its own member table and its own invoke; an id means
// something only within its object.
constexpr DISPID DocumentsId = 1;
constexpr DISPID OpenId = 1;
constexpr std::array ApplicationMembers{Member{L"Documents", DocumentsId}};
constexpr std::array DocumentsMembers{Member{L"Open", OpenId}};

class DocumentsObject final : public bm::com::DispatchObject {
  public:
    explicit DocumentsObject(std::wstring log)
        : DispatchObject(Source, DocumentsMembers, IID_IDispatch), log_(std::move(log)) {}

  protected:
    // Opens nothing and leaves the result unset: the call's only effect is its log line. A path
    // C:\a.ipt with a true flag gives Open, a tab, C:\a.ipt, a tab, True and a newline.
    void invoke(DISPID id, const Call& call, unique_variant&) override {
        if (id != OpenId) throw InvokeError{DISP_E_MEMBERNOTFOUND};
        call.expect(CallKind::Method, 2);
        const std::wstring_view path = call.string(0);
        const bool flag = call.boolean(1);
        const std::string line =
            "Open\t" + bm::win32::toUtf8(path) + (flag ? "\tTrue\n" : "\tFalse\n");
        // A lost line would look to a test like a request that never came, so the client's call
        // fails instead. The braces evaluate left to right, so the error code is fetched before
        // the message text is built.
        if (!bm::win32::appendToFile(log_, line))
            throw bm::com::Failure{bm::win32::lastError(),
                                   L"The stand-in could not write its log file " + log_ + L"."};
    }

  private:
    // A copy of its own, so a client can go on using this object after the application object is
    // gone.
    std::wstring log_;
};

class ApplicationObject final : public bm::com::DispatchObject {
  public:
    explicit ApplicationObject(std::wstring log)
        : DispatchObject(Source, ApplicationMembers, IID_IDispatch), log_(std::move(log)) {}

  protected:
    void invoke(DISPID id, const Call& call, unique_variant& result) override {
        if (id != DocumentsId) throw InvokeError{DISP_E_MEMBERNOTFOUND};
        call.expect(CallKind::PropertyGet, 0);
        // Each read of Documents makes a new object. They share no state except the log file, to
        // which they all append.
        bm::com::setObject(result, bm::com::adopt<IDispatch>(new DocumentsObject(log_)));
    }

  private:
    std::wstring log_;
};

int fail(const wchar_t* what, HRESULT hr) {
    std::fwprintf(stderr, L"cad_standin: %ls (0x%08lX)\n", what, static_cast<unsigned long>(hr));
    return 1;
}

// Writes the link from ProgID to class id, the class's name, and the link back. The first failure
// stops the sequence and leaves the earlier values in place.
int registerProgId() {
    const std::wstring clsid = bm::win32::guidText(StandinClassId);
    HRESULT hr = bm::win32::setClassesValue(std::wstring(ProgId) + L"\\CLSID", nullptr, clsid);
    if (SUCCEEDED(hr))
        hr = bm::win32::setClassesValue(L"CLSID\\" + clsid, nullptr, L"CAD application stand-in");
    if (SUCCEEDED(hr))
        hr = bm::win32::setClassesValue(L"CLSID\\" + clsid + L"\\ProgID", nullptr, ProgId);
    // No LocalServer32: a client may attach to the running stand-in but never start one.
    return FAILED(hr) ? fail(L"registration failed", hr) : 0;
}

int unregisterProgId() {
    HRESULT hr = bm::win32::deleteClassesTree(ProgId);
    if (SUCCEEDED(hr))
        hr = bm::win32::deleteClassesTree(L"CLSID\\" + bm::win32::guidText(StandinClassId));
    return FAILED(hr) ? fail(L"unregistration failed", hr) : 0;
}

int requestStop() {
    const bm::win32::unique_handle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, StopEventName));
    if (!event) return fail(L"no stand-in is running", bm::win32::lastError());
    if (!::SetEvent(event.get()))
        return fail(L"could not signal the stand-in", bm::win32::lastError());
    return 0;
}

// Pumps messages (cross-process calls arrive as messages) until the stop event, WM_QUIT or the
// time-out. Returns the exit code.
int serve(HANDLE stop, DWORD timeoutSeconds) {
    // The product is taken in 64 bits; in 32 bits it would wrap above 4294967 seconds. The default
    // of 120 gives 120000 ms.
    const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG{timeoutSeconds} * 1000u;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) {
            std::fwprintf(stderr, L"cad_standin: timed out after %lu s\n", timeoutSeconds);
            return 3;
        }
        // The deadline check above keeps the subtraction from going below zero.
        // MWMO_INPUTAVAILABLE also wakes the wait for messages already seen but still queued,
        // which would otherwise sit there until new input came.
        const DWORD wait = ::MsgWaitForMultipleObjectsEx(
            1, &stop, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (wait == WAIT_OBJECT_0) return 0;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessageW hands over WM_QUIT like any other message, unlike GetMessageW, whose
            // return value reports it.
            if (message.message == WM_QUIT) return 0;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

int run(const std::wstring& log, DWORD timeoutSeconds, const std::wstring& readyFile) {
    // Create the log at once, so a test can tell "no request" from "no stand-in".
    if (!bm::win32::appendToFile(log, {}))
        return fail(L"cannot write the log file", bm::win32::lastError());

    const bm::win32::unique_handle stop(::CreateEventW(nullptr, TRUE, FALSE, StopEventName));
    if (!stop) return fail(L"cannot create the stop event", bm::win32::lastError());

    // In a single-threaded apartment, calls from other processes are delivered through this
    // thread's message queue, so nothing is answered unless serve pumps.
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return fail(L"CoInitializeEx failed", hr);
    int code = 0;
    {
        // The inner block releases this pointer before CoUninitialize; releasing a COM object
        // after that is not allowed.
        com_ptr<IDispatch> application = bm::com::adopt<IDispatch>(new ApplicationObject(log));
        DWORD cookie = 0;
        // A strong registration holds its own reference to the object, so it lasts until
        // RevokeActiveObject is called with this cookie.
        hr =
            ::RegisterActiveObject(application.get(), StandinClassId, ACTIVEOBJECT_STRONG, &cookie);
        if (FAILED(hr)) {
            code = fail(L"RegisterActiveObject failed", hr);
        } else {
            // Written only after registration, so a test that waits for the file can attach at
            // once. Failing to write it gives a warning and serving goes on.
            if (!readyFile.empty() && !bm::win32::writeFile(readyFile, "ready\n"))
                std::fwprintf(stderr, L"cad_standin: cannot write %ls\n", readyFile.c_str());
            code = serve(stop.get(), timeoutSeconds);
            ::RevokeActiveObject(cookie, nullptr);
        }
    }
    ::CoUninitialize();
    return code;
}

struct ArgvFree {
    // CommandLineToArgvW returns the pointers and their strings as one block, so a single
    // LocalFree releases everything.
    void operator()(LPWSTR* argv) const noexcept { ::LocalFree(argv); }
};

int usage() {
    std::fwprintf(stderr, L"usage: cad_standin.exe --register | --unregister | --stop |\n"
                          L"       --log FILE [--timeout-seconds N] [--ready-file FILE]\n");
    return 2;
}

} // namespace

int main() {
    try {
        int count = 0;
        // The wide command line is fetched here because the narrow arguments of a plain main could
        // lose characters in paths.
        const std::unique_ptr<LPWSTR, ArgvFree> argv(
            ::CommandLineToArgvW(::GetCommandLineW(), &count));
        if (!argv || count < 1) return usage();
        const std::vector<std::wstring> args(argv.get() + 1, argv.get() + count);

        if (args.size() == 1 && args[0] == L"--register") return registerProgId();
        if (args.size() == 1 && args[0] == L"--unregister") return unregisterProgId();
        if (args.size() == 1 && args[0] == L"--stop") return requestStop();

        std::wstring log;
        std::wstring ready;
        DWORD timeout = DefaultTimeoutSeconds;
        // Options are read in pairs, and a repeated option keeps its last value. With --log a.txt
        // --ready-file the loop stops before the third argument, and the odd count is refused
        // below.
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == L"--log") {
                log = args[i + 1];
            } else if (args[i] == L"--ready-file") {
                ready = args[i + 1];
            } else if (args[i] == L"--timeout-seconds") {
                wchar_t* end = nullptr;
                const unsigned long n = std::wcstoul(args[i + 1].c_str(), &end, 10);
                // Parsing stops at the first character that is not a digit, so 12s is refused by
                // the end check, while an empty text gives 0 and is refused as zero.
                if (!end || *end != L'\0' || n == 0) return usage();
                timeout = static_cast<DWORD>(n);
            } else {
                return usage();
            }
        }
        if (log.empty() || args.size() % 2 != 0) return usage();
        return run(log, timeout, ready);
    } catch (...) {
        return fail(L"unexpected failure", E_UNEXPECTED);
    }
}
