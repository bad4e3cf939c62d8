#pragma once
// What every in-process server DLL here does alike: keep its module handle from DllMain, and
// write or remove the registration of its one class.

#ifndef _WIN32
#error "inproc_server.hpp is for Windows builds only"
#endif

#include <windows.h>

namespace bm::com::inproc {

// The body of DllMain.
BOOL dllMain(HINSTANCE instance, DWORD reason) noexcept;

// The body of DllRegisterServer: the class under its description, served by this DLL in the
// apartment model; with a ProgID, also the ProgID's class and the class's ProgID.
HRESULT registerServer(const CLSID& clsid, const wchar_t* description,
                       const wchar_t* progId = nullptr) noexcept;
// The body of DllUnregisterServer: removes what registerServer wrote.
HRESULT unregisterServer(const CLSID& clsid, const wchar_t* progId = nullptr) noexcept;

} // namespace bm::com::inproc
