// The DLL's entry points: class object, unload check and registration for regsvr32.

#include "ids.hpp"
#include "inproc_server.hpp"
#include "objects.hpp"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    // Unloaded while the process goes on (no object is left then): the memory kept for reference
    // objects goes back to the process's heap, which outlives the DLL.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        bm::docserver_com::ReferenceObject::releaseKeptMemory();
    return bm::com::inproc::dllMain(instance, reason);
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
    return bm::com::inproc::registerServer(bm::docserver_com::ServerClassId,
                                           L"Brindlemark replacement document server");
}

STDAPI DllUnregisterServer() {
    return bm::com::inproc::unregisterServer(bm::docserver_com::ServerClassId);
}
