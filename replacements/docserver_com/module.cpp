// The DLL's entry points: class object, unload check and registration for regsvr32.

#include "ids.hpp"
#include "objects.hpp"
#include "win32_support.hpp"

#include <objbase.h>

namespace {

HMODULE thisModule = nullptr;

const std::wstring& classKey() {
    static const std::wstring key =
        L"CLSID\\" + bm::win32::guidText(bm::docserver_com::ServerClassId);
    return key;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        thisModule = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return bm::com::getClassObject(clsid, bm::docserver_com::ServerClassId,
                                   &bm::com::createAndQuery<bm::docserver_com::ServerObject>, iid,
                                   out);
}

STDAPI DllCanUnloadNow() {
    return bm::com::module::idle() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    try {
        const std::wstring path = bm::win32::modulePath(thisModule);
        if (path.empty()) return bm::win32::lastError();
        HRESULT hr = bm::win32::setClassesValue(classKey(), nullptr,
                                                L"Brindlemark replacement document server");
        if (SUCCEEDED(hr))
            hr = bm::win32::setClassesValue(classKey() + L"\\InprocServer32", nullptr, path);
        if (SUCCEEDED(hr))
            hr = bm::win32::setClassesValue(classKey() + L"\\InprocServer32", L"ThreadingModel",
                                            L"Apartment");
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    try {
        return bm::win32::deleteClassesTree(classKey());
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
