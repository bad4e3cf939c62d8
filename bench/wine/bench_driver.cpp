// Measures a run of a Windows program from the outside, in the same Wine prefix.
//   bench_driver.exe run <exe> <args> <title>    launch -> window visible, "Set And Close" click
//                                                -> exit, peak memory; prints key=value lines
//   bench_driver.exe start <exe> <args>          launch -> exit (the calibration)
//   bench_driver.exe idle <exe> <args> <title> <seconds>
//                                                CPU time used while the window sits idle
//   bench_driver.exe rows <exe> <args> <title>   child windows of the visible window
//   bench_driver.exe gap <exe> <args> <title> <seconds>
//                                                the longest wait for the window's thread to
//                                                handle a message, from the window visible on
// Every wait has a time-out; a time-out prints error=... and exits 2.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

double now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h) CloseHandle(h);
    }
};

bool launch(const std::wstring& exe, const std::wstring& args, Handle& process) {
    std::wstring line = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    CloseHandle(pi.hThread);
    process.h = pi.hProcess;
    return true;
}

// The text of the last message box that the program showed before its window; it is answered
// with OK so the run can go on.
std::wstring lastMessage;

void answerMessageBox() {
    HWND box = FindWindowW(L"#32770", L"Brindlemark");
    if (!box) return;
    wchar_t text[1024]{};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    lastMessage = text;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    Sleep(50);
}

HWND waitVisible(const std::wstring& title, HANDLE process, double timeout) {
    const double end = now() + timeout;
    while (now() < end) {
        answerMessageBox();
        HWND w = FindWindowW(nullptr, title.c_str());
        if (w && IsWindowVisible(w)) return w;
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
        Sleep(1);
    }
    return nullptr;
}

HWND findButton(HWND parent, const wchar_t* text) {
    struct Find {
        const wchar_t* text;
        HWND found;
    } f{text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM lp) -> BOOL {
            auto* find = reinterpret_cast<Find*>(lp);
            wchar_t buf[64]{};
            GetWindowTextW(child, buf, 64);
            if (std::wcscmp(buf, find->text) == 0) {
                find->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

double cpuSeconds(HANDLE process) {
    FILETIME c, e, k, u;
    if (!GetProcessTimes(process, &c, &e, &k, &u)) return -1;
    auto secs = [](FILETIME t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;
    };
    return secs(k) + secs(u);
}

double peakMiB(HANDLE process) {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(process, &pmc, sizeof pmc)) return -1;
    return static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

int fail(const char* what) {
    std::printf("error=%s\n", what);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return fail("usage");
    const std::wstring mode = argv[1], exe = argv[2], args = argv[3];
    Handle process;
    const double t0 = now();
    if (!launch(exe, args, process)) return fail("launch");

    if (mode == L"start") {
        if (WaitForSingleObject(process.h, 600000) != WAIT_OBJECT_0) return fail("timeout");
        const double t1 = now();
        DWORD code = 0;
        GetExitCodeProcess(process.h, &code);
        std::printf("start_to_exit_ms=%.1f\nexit_code=%lu\n", (t1 - t0) * 1000, code);
        return 0;
    }
    if (argc < 5) return fail("usage");
    const std::wstring title = argv[4];
    HWND w = waitVisible(title, process.h, 600);
    if (!w) return fail("window");
    const double t1 = now();

    if (mode == L"run") {
        HWND set = findButton(w, L"Set And Close");
        if (!set) return fail("button");
        const double peakBefore = peakMiB(process.h);
        const double t2 = now();
        PostMessageW(set, BM_CLICK, 0, 0);
        if (WaitForSingleObject(process.h, 600000) != WAIT_OBJECT_0) return fail("exit");
        const double t3 = now();
        std::printf("launch_to_visible_ms=%.1f\nclick_to_exit_ms=%.1f\npeak_mib=%.1f\n",
                    (t1 - t0) * 1000, (t3 - t2) * 1000, peakBefore);
        return 0;
    }
    if (mode == L"idle") {
        const int seconds = argc > 5 ? _wtoi(argv[5]) : 10;
        Sleep(500); // let the start-up settle
        // An outside observer may take its own reading over the same span.
        std::printf("idle_start=1\n");
        std::fflush(stdout);
        const double c0 = cpuSeconds(process.h), w0 = now();
        Sleep(static_cast<DWORD>(seconds) * 1000);
        const double c1 = cpuSeconds(process.h), w1 = now();
        std::printf("idle_cpu_ms=%.1f\nidle_wall_ms=%.1f\nidle_cpu_percent=%.3f\n",
                    (c1 - c0) * 1000, (w1 - w0) * 1000, 100 * (c1 - c0) / (w1 - w0));
        Sleep(2000); // the outside observer's last reading comes first
        PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.h, 60000) != WAIT_OBJECT_0) TerminateProcess(process.h, 1);
        return 0;
    }
    if (mode == L"gap") {
        // One message at a time, each sent as soon as the one before was handled: the longest
        // span between two answers is the longest the window's thread kept a message waiting.
        const int seconds = argc > 5 ? _wtoi(argv[5]) : 10;
        const double end = t1 + seconds;
        double last = t1, longest = 0;
        long messages = 0;
        while (now() < end) {
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result))
                return fail("answer");
            const double t = now();
            if (t - last > longest) longest = t - last;
            last = t;
            ++messages;
            Sleep(1);
        }
        std::printf("launch_to_visible_ms=%.1f\nlongest_gap_ms=%.1f\nmessages=%ld\n",
                    (t1 - t0) * 1000, longest * 1000, messages);
        PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.h, 120000) != WAIT_OBJECT_0) TerminateProcess(process.h, 1);
        return 0;
    }
    if (mode == L"rows") {
        int children = 0;
        EnumChildWindows(
            w, [](HWND, LPARAM lp) -> BOOL { return ++*reinterpret_cast<int*>(lp), TRUE; },
            reinterpret_cast<LPARAM>(&children));
        std::printf("launch_to_visible_ms=%.1f\nchild_windows=%d\n", (t1 - t0) * 1000, children);
        if (!lastMessage.empty()) {
            for (auto& ch : lastMessage)
                if (ch == L'\r' || ch == L'\n') ch = L' ';
            std::printf("message=%ls\n", lastMessage.c_str());
        }
        const double t2 = now();
        PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.h, 120000) != WAIT_OBJECT_0) TerminateProcess(process.h, 1);
        std::printf("close_to_exit_ms=%.1f\n", (now() - t2) * 1000);
        return 0;
    }
    return fail("mode");
}
