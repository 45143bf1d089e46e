// The library itself on Windows: DllMain (the module handle) and the four
// exported entry points, exported by name and ordinal through Quorvel.def.
#include "addin/unLibMain.h"
#include "addin/unResources.h"

#include <windows.h>

using namespace quorvel;

// Only the module handle: under the loader lock nothing may load a library,
// wait for a thread or call COM. The start-up runs at the first call of an
// entry point, the finalisation in DllCanUnloadNow before it answers S_OK
// (on the thread the library started on); a library unloaded without that
// leaves its memory to the system rather than work here.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    setHInstance(instance);
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" com::HRESULT QUORVEL_STDCALL DllGetClassObject(const com::CLSID& rclsid,
                                                          const com::IID& riid, void** ppv) {
  return getClassObject(rclsid, riid, ppv);
}

extern "C" com::HRESULT QUORVEL_STDCALL DllCanUnloadNow() { return canUnloadNow(); }

extern "C" com::HRESULT QUORVEL_STDCALL DllRegisterServer() { return registerServer(); }

extern "C" com::HRESULT QUORVEL_STDCALL DllUnregisterServer() { return unregisterServer(); }
