// The entry points of the mail library, bound by export name at their first
// use and released on request.
#pragma once

#include "mapi/mapix.h"

#include <string>

namespace quorvel {

/// One pointer per entry point the system uses; a pointer stays null when
/// the library or that export is missing, and is then never called.
struct TMapiEntryPoints {
  mapi::LPMAPIINITIALIZE MAPIInitialize = nullptr;
  mapi::LPMAPIUNINITIALIZE MAPIUninitialize = nullptr;
  mapi::LPMAPILOGONEX MAPILogonEx = nullptr;
  mapi::LPMAPIALLOCATEBUFFER MAPIAllocateBuffer = nullptr;
  mapi::LPMAPIFREEBUFFER MAPIFreeBuffer = nullptr;
  mapi::LPHRQUERYALLROWS HrQueryAllRows = nullptr;
  mapi::LPFREEPROWS FreeProws = nullptr;
  mapi::LPHRGETONEPROP HrGetOneProp = nullptr;
  mapi::LPWRAPCOMPRESSEDRTFSTREAM WrapCompressedRTFStream = nullptr;
  mapi::LPRTFSYNC RTFSync = nullptr;
};

/// The bound entry points. Tests may replace single pointers to watch or
/// change what the system gets from the library.
TMapiEntryPoints& mapiEntryPoints();
/// True when the library was found and loaded (loading it if not yet tried).
bool mapiLibraryLoaded();
/// Any export of the loaded library by name, or null.
void* mapiLibraryExport(const char* exportName);
/// Unbinds every entry point and releases the library; a later use loads it
/// again. For a library's finalisation, when nothing calls the mail library
/// any more; a program need not call it.
void releaseMapiLibrary();

/// The platform's loader, which the binding above calls: opens the
/// library (null when it is missing), finds one export (null when missing)
/// and releases the library.
void* openMapiLibrary();
void* findMapiExport(void* library, const char* exportName);
void closeMapiLibrary(void* library);

/// The system's UTF-8 text as the library's 8-bit calls take it: unchanged
/// on Linux; on Windows in the ANSI code page, as MAPI32.DLL reads 8-bit
/// text (a character that page lacks becomes its default character, no
/// look-alike).
std::string toMapiText(const std::string& text);
/// 8-bit text from the library as the system's UTF-8; null reads as "".
std::string fromMapiText(const char* text);

} // namespace quorvel
