// The mail library's loader on Windows: MAPI32.DLL through LoadLibrary, its
// exports through GetProcAddress; its 8-bit text in the ANSI code page.
#include "Emapi/unMapiLib.h"

#include "util/unCodePage.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace quorvel {

void* openMapiLibrary() { return ::LoadLibraryA(mapi::kMapiLibraryName); }

void* findMapiExport(void* library, const char* exportName) {
  const HMODULE module = static_cast<HMODULE>(library);
  if (FARPROC p = ::GetProcAddress(module, exportName)) return reinterpret_cast<void*>(p);
#ifdef _WIN64
  // 64-bit code has one calling convention and no decorated names: the
  // 64-bit library exports "HrQueryAllRows" for "HrQueryAllRows@24".
  if (const char* at = std::strchr(exportName, '@'))
    return reinterpret_cast<void*>(::GetProcAddress(module, std::string(exportName, at).c_str()));
#endif
  return nullptr;
}

void closeMapiLibrary(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

// The mail library reads and writes the system's 8-bit code page, as every
// other text leaving the system does.
std::string toMapiText(const std::string& text) { return systemCodePage().fromUtf8(text); }

std::string fromMapiText(const char* text) {
  return text ? systemCodePage().toUtf8(text) : std::string();
}

} // namespace quorvel
