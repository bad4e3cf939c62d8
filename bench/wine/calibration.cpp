// Floors and yardsticks for the Wine benchmarks. Each floor adds one thing to the one before:
//   calibration.exe imports <exe>        loads every DLL that <exe> imports (read from its import
//                                        table, so the list follows the program), then exits
//   calibration.exe visible <exe>        the same, then one visible window, until it is closed
//   calibration.exe controls <exe> N W H the same, with N visible bare child controls (a label,
//                                        two edit boxes and a button per row) in a W x H window,
//                                        as the program's first screen holds them
//   calibration.exe spin                 shows a window and pumps it in a loop that never waits,
//                                        the idle cost of a spinning event loop
//   calibration.exe window               shows a window and waits for its messages until it is
//                                        closed, the floor of how soon a window answers
// The floor below all of these, an exe that does nothing, is bench_empty.exe.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND makeWindow(const wchar_t* title, int width = 600, int height = 200) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrindlemarkCalibration";
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, width, height, nullptr, nullptr, wc.hInstance, nullptr);
}

int pump() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// The names of the DLLs in an executable's import table, read from the file.
std::vector<std::string> importedDlls(const wchar_t* exe) {
    std::ifstream in(exe, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    auto at = [&](std::size_t offset, std::size_t size) -> const char* {
        return offset + size <= file.size() ? file.data() + offset : nullptr;
    };
    IMAGE_DOS_HEADER dos;
    if (!at(0, sizeof dos)) return names;
    std::memcpy(&dos, file.data(), sizeof dos);
    IMAGE_NT_HEADERS64 nt;
    const auto ntAt = static_cast<std::size_t>(dos.e_lfanew);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || !at(ntAt, sizeof nt)) return names;
    std::memcpy(&nt, file.data() + ntAt, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return names;
    const std::size_t sectionsAt =
        ntAt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    if (!at(sectionsAt, sections.size() * sizeof(IMAGE_SECTION_HEADER))) return names;
    std::memcpy(sections.data(), file.data() + sectionsAt,
                sections.size() * sizeof(IMAGE_SECTION_HEADER));
    // A relative virtual address as an offset into the file.
    auto offsetOf = [&](DWORD rva) -> std::size_t {
        for (const auto& s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        return file.size();
    };
    const DWORD importsRva =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (std::size_t d = offsetOf(importsRva);; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR desc;
        if (!at(d, sizeof desc)) break;
        std::memcpy(&desc, file.data() + d, sizeof desc);
        if (desc.Name == 0) break;
        const std::size_t nameAt = offsetOf(desc.Name);
        if (nameAt >= file.size()) break;
        const char* name = file.data() + nameAt;
        names.emplace_back(name, strnlen(name, file.size() - nameAt));
    }
    return names;
}

// Loads what the program imports, as its loader would before its first line runs. Fails when
// the list can't be read or a DLL doesn't load, so a floor never silently measures less.
bool loadImports(const wchar_t* exe) {
    const auto names = importedDlls(exe);
    if (names.empty()) return false;
    for (const auto& name : names)
        if (!LoadLibraryA(name.c_str())) return false;
    return true;
}

int visible(const wchar_t* exe) {
    if (!loadImports(exe)) return 4;
    HWND w = makeWindow(L"Brindlemark calibration");
    if (!w) return 2;
    ShowWindow(w, SW_SHOW);
    return pump();
}

int controls(const wchar_t* exe, int n, int width, int height) {
    if (!loadImports(exe)) return 4;
    HWND w = makeWindow(L"Brindlemark calibration", width, height);
    if (!w) return 2;
    RECT client{};
    GetClientRect(w, &client);
    const wchar_t* classes[] = {L"STATIC", L"EDIT", L"EDIT", L"BUTTON"};
    const int rows = (n + 3) / 4;
    const int rowHeight = std::max(8, static_cast<int>(client.bottom) / std::max(1, rows));
    const int columnWidth = std::max(8, static_cast<int>(client.right) / 4);
    int made = 0;
    for (int i = 0; i < n; ++i) {
        const int row = i / 4, column = i % 4;
        HWND child = CreateWindowExW(0, classes[column], L"", WS_CHILD | WS_VISIBLE,
                                     column * columnWidth, row * rowHeight, columnWidth - 4,
                                     rowHeight - 2, w, nullptr, GetModuleHandleW(nullptr), nullptr);
        made += child ? 1 : 0;
    }
    if (made != n) return 3;
    ShowWindow(w, SW_SHOW);
    return pump();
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
    return pump();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc >= 2 ? argv[1] : L"";
    if (mode == L"imports" && argc >= 3) return loadImports(argv[2]) ? 0 : 4;
    if (mode == L"visible" && argc >= 3) return visible(argv[2]);
    if (mode == L"controls" && argc >= 6)
        return controls(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]));
    if (mode == L"spin") return spin();
    if (mode == L"window") return window();
    return 1;
}
