// The library's start-up and unload, in order, and what its four entry
// points do.
#pragma once

#include "com/comdefs.h"

namespace quorvel {

class TOfficeAddInFactory;

/// Runs the start-up work, in this order: the server record, the mail
/// library's entry points, OLE for the calling thread, the single class
/// factory, the GSM tables. Nothing when already started. The entry points
/// run it at their first call (so on Windows nothing of it runs under the
/// loader lock); the Linux library also at load.
void libraryStartup();
/// Runs the unload work in the reverse order, the mail library released
/// last. Nothing when not started.
void libraryShutdown();

/// The single factory (null outside start-up and unload).
TOfficeAddInFactory* addInFactory();
/// Counts the library's live objects (the add-in objects).
void objectCreated();
void objectDestroyed();

/// DllGetClassObject: the factory's interface \p riid for VaskAddin_'s
/// class id, else a null object and CLASS_E_CLASSNOTAVAILABLE.
com::HRESULT getClassObject(com::REFCLSID rclsid, com::REFIID riid, void** ppv);
/// DllCanUnloadNow: S_FALSE while an object lives, the factory is held or
/// locked, a background credit query still runs, or the caller is not the
/// thread the library started on; otherwise the library is finished
/// (libraryShutdown) and the answer is S_OK. A later entry point call starts
/// it again.
com::HRESULT canUnloadNow();
/// DllRegisterServer: the type library, then each factory's registration;
/// the library is finished afterwards when nothing of it is in use.
com::HRESULT registerServer();
/// DllUnregisterServer: the type library, then each factory's keys; then as
/// registerServer.
com::HRESULT unregisterServer();

} // namespace quorvel
