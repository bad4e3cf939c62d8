// Measures a run of a Windows program from the outside, in the same Wine prefix.
//   bench_driver.exe run <exe> <args> <title>    launch -> window visible, "Set And Close" click
//                                                -> exit, peak memory, and of a program that
//                                                counts them, its calls into the outside
//                                                components from the click to the exit;
//                                                prints key=value lines
//   bench_driver.exe start <exe> <args>          launch -> exit (the floors without a window)
//   bench_driver.exe idle <exe> <args> <title> <seconds>
//                                                CPU time used while the window sits idle
//   bench_driver.exe rows <exe> <args> <title>   child windows of the visible window (all, and
//                                                those shown), its size and peak memory
//   bench_driver.exe gap <exe> <args> <title> <seconds>
//                                                the longest wait for the window's thread to
//                                                handle a message, from the window visible on
// Every launch first waits for an earlier run of the same program to be gone. Every wait has a
// time-out; a time-out prints error=... and exits 2.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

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

// Whether a process of this exe's file name is still running in the prefix.
bool running(const std::wstring& exe) {
    const std::wstring name = exe.substr(exe.find_last_of(L"\\/") + 1);
    Handle snapshot;
    snapshot.h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot.h == INVALID_HANDLE_VALUE) {
        snapshot.h = nullptr;
        return false;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more;
         more = Process32NextW(snapshot.h, &entry))
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) return true;
    return false;
}

// A launch while the run before is still going would measure both, or race with its end: wait
// for that run's process and its window to be gone.
bool earlierRunGone(const std::wstring& exe, const wchar_t* title, double timeout) {
    const double end = now() + timeout;
    while (running(exe) || (title && FindWindowW(nullptr, title))) {
        if (now() > end) return false;
        Sleep(10);
    }
    return true;
}

// Ends a program that did not close when asked, and waits until it has.
void endProcess(HANDLE process) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 60000);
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

// Every look at another program's windows is a request to the one wineserver that the program
// itself waits on, and a search by title asks it for the text of every top-level window. So the
// window is searched for until it exists (the program makes it hidden, long before it shows),
// then only its visibility is read; message boxes, and whether it still exists, are looked at
// every 20 ms.
HWND waitVisible(const std::wstring& title, HANDLE process, double timeout) {
    const double end = now() + timeout;
    double nextLook = 0;
    HWND w = nullptr;
    while (now() < end) {
        if (now() >= nextLook) {
            answerMessageBox();
            if (w && !IsWindow(w)) w = nullptr;
            nextLook = now() + 0.02;
        }
        if (!w) w = FindWindowW(nullptr, title.c_str());
        if (w && IsWindowVisible(w)) return w;
        if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0) return nullptr;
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

// What brindlemark_server_timing.exe counts of its calls into the outside components (see
// src/app/server_timing.hpp), read from outside; absent for every other program.
struct ServerTime {
    LONG64 ticks, calls, frequency;
};

class ServerTimeReader {
  public:
    explicit ServerTimeReader(DWORD pid) {
        const std::wstring name = L"Local\\BrindlemarkServerTime." + std::to_wstring(pid);
        mapping_.h = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
        if (mapping_.h)
            view_ = static_cast<const ServerTime*>(
                MapViewOfFile(mapping_.h, FILE_MAP_READ, 0, 0, sizeof(ServerTime)));
    }
    ~ServerTimeReader() {
        if (view_) UnmapViewOfFile(view_);
    }
    ServerTimeReader(const ServerTimeReader&) = delete;
    ServerTimeReader& operator=(const ServerTimeReader&) = delete;
    bool present() const { return view_ != nullptr; }
    // Aligned 64-bit reads are whole; the view is read-only, so no interlocked operation.
    ServerTime read() const {
        const volatile ServerTime* v = view_;
        return {v->ticks, v->calls, v->frequency};
    }

  private:
    Handle mapping_;
    const ServerTime* view_ = nullptr;
};

int fail(const char* what) {
    std::printf("error=%s\n", what);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return fail("usage");
    const std::wstring mode = argv[1], exe = argv[2], args = argv[3];
    if (!earlierRunGone(exe, argc > 4 ? argv[4] : nullptr, 120)) return fail("earlier run");
    Handle process;
    const double t0 = now();
    if (!launch(exe, args, process)) {
        const DWORD why = GetLastError();
        std::printf("launch_error=%lu\n", why);
        return fail("launch");
    }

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
        const ServerTimeReader server(GetProcessId(process.h));
        const ServerTime s2 = server.present() ? server.read() : ServerTime{};
        const double t2 = now();
        PostMessageW(set, BM_CLICK, 0, 0);
        if (WaitForSingleObject(process.h, 600000) != WAIT_OBJECT_0) return fail("exit");
        const double t3 = now();
        std::printf("launch_to_visible_ms=%.1f\nclick_to_exit_ms=%.1f\npeak_mib=%.1f\n",
                    (t1 - t0) * 1000, (t3 - t2) * 1000, peakBefore);
        if (server.present()) {
            // The calls from the click to the exit: the program's wait on the server.
            const ServerTime s3 = server.read();
            std::printf("server_ms=%.3f\nserver_calls=%lld\n",
                        1000.0 * static_cast<double>(s3.ticks - s2.ticks) /
                            static_cast<double>(s3.frequency),
                        static_cast<long long>(s3.calls - s2.calls));
        }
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
        if (WaitForSingleObject(process.h, 60000) != WAIT_OBJECT_0) endProcess(process.h);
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
        if (WaitForSingleObject(process.h, 120000) != WAIT_OBJECT_0) endProcess(process.h);
        return 0;
    }
    if (mode == L"rows") {
        // All child windows, and those shown: the first screen's controls.
        struct Count {
            int all = 0, shown = 0;
        } count;
        EnumChildWindows(
            w,
            [](HWND child, LPARAM lp) -> BOOL {
                auto* c = reinterpret_cast<Count*>(lp);
                ++c->all;
                if (IsWindowVisible(child)) ++c->shown;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&count));
        RECT frame{};
        GetWindowRect(w, &frame);
        std::printf("launch_to_visible_ms=%.1f\nchild_windows=%d\nvisible_child_windows=%d\n"
                    "window_width=%ld\nwindow_height=%ld\npeak_mib=%.1f\n",
                    (t1 - t0) * 1000, count.all, count.shown, frame.right - frame.left,
                    frame.bottom - frame.top, peakMiB(process.h));
        if (!lastMessage.empty()) {
            for (auto& ch : lastMessage)
                if (ch == L'\r' || ch == L'\n') ch = L' ';
            std::printf("message=%ls\n", lastMessage.c_str());
        }
        const double t2 = now();
        PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.h, 120000) != WAIT_OBJECT_0) endProcess(process.h);
        std::printf("close_to_exit_ms=%.1f\n", (now() - t2) * 1000);
        return 0;
    }
    return fail("mode");
}
