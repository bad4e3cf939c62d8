/*
 * Registers and unregisters a COM class for the DLL this code is linked into. dllMain must have
 * seen the process attach first, because registerServer derives the server path from the handle
 * stored there. Registry access goes through the win32 helpers, and exceptions stop here as
 * HRESULTs.
 */
#include "inproc_server.hpp"

#include "win32_support.hpp"

#include <string>

namespace bm::com::inproc {

namespace {

// Each DLL links its own copy of this library, so this is the DLL's own handle.
HMODULE thisModule = nullptr;

std::wstring classKey(const CLSID& clsid) {
    return L"CLSID\\" + win32::guidText(clsid);
}

} // namespace

BOOL dllMain(HINSTANCE instance, DWORD reason) noexcept {
    if (reason == DLL_PROCESS_ATTACH) {
        // While this is null, modulePath would give the path of the running program instead of the
        // DLL.
        thisModule = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HRESULT registerServer(const CLSID& clsid, const wchar_t* description,
                       const wchar_t* progId) noexcept {
    try {
        const std::wstring path = win32::modulePath(thisModule);
        if (path.empty()) return win32::lastError();
        const std::wstring key = classKey(clsid);
        HRESULT hr = S_OK;
        if (progId)
            hr = win32::setClassesValue(std::wstring(progId) + L"\\CLSID", nullptr,
                                        win32::guidText(clsid));
        // Every step runs only if the one before succeeded, so hr ends up as the first failure.
        if (SUCCEEDED(hr)) hr = win32::setClassesValue(key, nullptr, description);
        if (SUCCEEDED(hr) && progId)
            hr = win32::setClassesValue(key + L"\\ProgID", nullptr, progId);
        if (SUCCEEDED(hr)) hr = win32::setClassesValue(key + L"\\InprocServer32", nullptr, path);
        if (SUCCEEDED(hr))
            hr = win32::setClassesValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT unregisterServer(const CLSID& clsid, const wchar_t* progId) noexcept {
    try {
        // The ProgID goes first, and the class key is kept if that fails. Keys already absent
        // count as removed, so unregistering twice succeeds.
        HRESULT hr = progId ? win32::deleteClassesTree(progId) : S_OK;
        if (SUCCEEDED(hr)) hr = win32::deleteClassesTree(classKey(clsid));
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace bm::com::inproc
