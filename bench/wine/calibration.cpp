// Calibration for the Wine benchmarks.
//   calibration.exe controls N   creates one hidden window with 4 x N bare child controls (a
//                                label, two edit boxes and a button per row), then exits
//   calibration.exe spin         shows a window and pumps it in a loop that never waits, the
//                                idle cost of a spinning event loop
//   calibration.exe window       shows a window and waits for its messages until it is closed,
//                                the floor of how soon a window answers
#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND makeWindow(const wchar_t* title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrindlemarkCalibration";
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 600, 200, nullptr, nullptr, wc.hInstance, nullptr);
}

int controls(int n) {
    HWND w = makeWindow(L"Brindlemark calibration");
    if (!w) return 2;
    const wchar_t* classes[] = {L"STATIC", L"EDIT", L"EDIT", L"BUTTON"};
    int made = 0;
    for (int row = 0; row < n; ++row) {
        for (int c = 0; c < 4; ++c) {
            HWND child = CreateWindowExW(0, classes[c], L"", WS_CHILD, 10 + c * 100, row * 30, 90,
                                         25, w, nullptr, GetModuleHandleW(nullptr), nullptr);
            made += child ? 1 : 0;
        }
    }
    DestroyWindow(w);
    return made == 4 * n ? 0 : 3;
}

int spin() {
    HWND w = makeWindow(L"Brindlemark spin calibration");
    if (!w) return 2;
    ShowWindow(w, SW_SHOW);
    MSG msg;
    for (;;) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

int window() {
    HWND w = makeWindow(L"Brindlemark calibration");
    if (!w) return 2;
    ShowWindow(w, SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wcscmp(argv[1], L"controls") == 0) return controls(_wtoi(argv[2]));
    if (argc >= 2 && std::wcscmp(argv[1], L"spin") == 0) return spin();
    if (argc >= 2 && std::wcscmp(argv[1], L"window") == 0) return window();
    return 1;
}
