// Loads the mail library at its first use and binds its entry points by
// export name; a missing library or export leaves the pointers null. The
// loader itself is the platform's. Nothing happens while a program or library
// is being loaded or unloaded: in a Windows library that would run under the
// loader lock, where loading another library is forbidden.
#include "Emapi/unMapiLib.h"

#include <atomic>
#include <mutex>

namespace quorvel {
namespace {

// Nothing here loads or calls anything at load or unload: the mutex only
// sets itself up, the rest is constant-initialised.
std::mutex gMutex;
constinit std::atomic<bool> gBound{false};
constinit void* gHandle = nullptr; // guarded by gMutex once bound
constinit TMapiEntryPoints gEntryPoints{};

template <typename F> void bind(F& slot, const char* name) {
  slot = reinterpret_cast<F>(findMapiExport(gHandle, name));
}

void bindLocked() {
  if (gBound.load(std::memory_order_relaxed))
    return;
  gHandle = openMapiLibrary();
  if (gHandle) {
    TMapiEntryPoints& ep = gEntryPoints;
    bind(ep.MAPIInitialize, mapi::kExportMAPIInitialize);
    bind(ep.MAPIUninitialize, mapi::kExportMAPIUninitialize);
    bind(ep.MAPILogonEx, mapi::kExportMAPILogonEx);
    bind(ep.MAPIAllocateBuffer, mapi::kExportMAPIAllocateBuffer);
    bind(ep.MAPIFreeBuffer, mapi::kExportMAPIFreeBuffer);
    bind(ep.HrQueryAllRows, mapi::kExportHrQueryAllRows);
    bind(ep.FreeProws, mapi::kExportFreeProws);
    bind(ep.HrGetOneProp, mapi::kExportHrGetOneProp);
    bind(ep.WrapCompressedRTFStream, mapi::kExportWrapCompressedRTFStream);
    bind(ep.RTFSync, mapi::kExportRTFSync);
  }
  gBound.store(true, std::memory_order_release);
}

} // namespace

TMapiEntryPoints& mapiEntryPoints() {
  if (!gBound.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(gMutex);
    bindLocked();
  }
  return gEntryPoints;
}

bool mapiLibraryLoaded() {
  std::lock_guard<std::mutex> lock(gMutex);
  bindLocked();
  return gHandle != nullptr;
}

void* mapiLibraryExport(const char* exportName) {
  std::lock_guard<std::mutex> lock(gMutex);
  bindLocked();
  return gHandle ? findMapiExport(gHandle, exportName) : nullptr;
}

void releaseMapiLibrary() {
  std::lock_guard<std::mutex> lock(gMutex);
  gEntryPoints = TMapiEntryPoints{};
  if (gHandle)
    closeMapiLibrary(gHandle);
  gHandle = nullptr;
  gBound.store(false, std::memory_order_release);
}

} // namespace quorvel
