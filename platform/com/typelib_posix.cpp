// Type-library registration under HKEY_CLASSES_ROOT\TypeLib and \Interface,
// written by this layer itself.
#include "com/typelib.h"

#include "com/classesroot.h"
#include "text/textcodec.h"

#include <cstdio>
#include <strings.h>

namespace quorvel::com {

namespace {

std::string versionText(WORD major, WORD minor) {
  char buf[16];
  // Versions are written in hex; for example, 1.10 becomes "1.a".
  std::snprintf(buf, sizeof buf, "%x.%x", major, minor);
  return buf;
}

std::string lcidText(LCID lcid) {
  char buf[16];
  // Also written in hex; for example, 1033 becomes "409".
  std::snprintf(buf, sizeof buf, "%x", lcid);
  return buf;
}

const char* platformKey(SYSKIND kind) {
  switch (kind) {
  case SYS_WIN16: return "win16";
  case SYS_MAC: return "mac";
  case SYS_WIN64: return "win64";
  // Any other kind, SYS_WIN32 included, is filed under win32.
  default: return "win32";
  }
}

bool sameText(const std::string& a, const char* b) {
  // Registry key names are compared without regard to case.
  return strcasecmp(a.c_str(), b) == 0;
}

std::string versionKey(REFGUID libid, WORD major, WORD minor) {
  return "TypeLib\\" + guidToString(libid) + "\\" + versionText(major, minor);
}

} // namespace

HRESULT RegisterTypeLib(const TypeLibDesc& lib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  using detail::writeClassesString;
  if (!szFullPath || !*szFullPath) return E_INVALIDARG;
  const std::string path = text::utf16ToUtf8(szFullPath);
  const std::string helpDir = szHelpDir ? text::utf16ToUtf8(szHelpDir) : std::string();
  const std::string version = versionText(lib.majorVersion, lib.minorVersion);
  const std::string key = versionKey(lib.libid, lib.majorVersion, lib.minorVersion);
  const std::string libid = guidToString(lib.libid);
  const std::string proxy = guidToString(CLSID_PSOAInterface);

  // The version key's default value is the help string, or the name when there is none. The path
  // goes under lcid\platform for this build's native kind, not for a kind given by the caller.
  bool ok = writeClassesString(key, "", lib.help.empty() ? lib.name : lib.help) &&
            writeClassesString(key + "\\" + lcidText(lib.lcid) + "\\" + platformKey(kNativeSysKind),
                               "", path) &&
            writeClassesString(key + "\\FLAGS", "", "0") &&
            writeClassesString(key + "\\HELPDIR", "", helpDir);
  // Writing stops at the first failure, and keys already written stay in place.
  for (const InterfaceDesc& i : lib.interfaces) {
    if (!ok) break;
    const std::string ikey = "Interface\\" + guidToString(i.iid);
    // Each interface points at the automation proxy CLSID and back at this library and version.
    ok = writeClassesString(ikey, "", i.name) &&
         writeClassesString(ikey + "\\ProxyStubClsid", "", proxy) &&
         writeClassesString(ikey + "\\ProxyStubClsid32", "", proxy) &&
         writeClassesString(ikey + "\\TypeLib", "", libid) &&
         writeClassesString(ikey + "\\TypeLib", "Version", version);
  }
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(const TypeLibDesc& lib, SYSKIND syskind) {
  using namespace detail;
  const std::string key = versionKey(lib.libid, lib.majorVersion, lib.minorVersion);
  const std::string lcidKey = key + "\\" + lcidText(lib.lcid);
  // Nothing is deleted unless the library is registered for that locale and platform.
  if (!readClassesString(lcidKey + "\\" + platformKey(syskind))) return TYPE_E_REGISTRYACCESS;

  const std::string libid = guidToString(lib.libid);
  bool ok = true;
  for (const InterfaceDesc& i : lib.interfaces) {
    const std::string ikey = "Interface\\" + guidToString(i.iid);
    auto owner = readClassesString(ikey + "\\TypeLib");
    // Only interfaces whose TypeLib value names this library are removed. The deletion comes first
    // in the expression, so each one is tried even after an earlier one fails.
    if (owner && *owner == libid) ok = deleteClassesTree(ikey) && ok;
  }
  ok = deleteClassesTree(lcidKey + "\\" + platformKey(syskind)) && ok;
  // The locale key is removed only if no other platform is left under it.
  deleteClassesKeyIfEmpty(lcidKey);
  // The version goes with its last locale; FLAGS and HELPDIR belong to it.
  bool localesLeft = false;
  for (const std::string& sub : classesSubkeys(key))
    if (!sameText(sub, "FLAGS") && !sameText(sub, "HELPDIR")) localesLeft = true;
  if (!localesLeft) ok = deleteClassesTree(key) && ok;
  // The library's GUID key is removed once no version is left under it.
  if (classesSubkeys("TypeLib\\" + libid).empty()) deleteClassesTree("TypeLib\\" + libid);
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

std::string registeredTypeLibPath(REFGUID libid, WORD major, WORD minor, LCID lcid) {
  const std::string key = versionKey(libid, major, minor) + "\\" + lcidText(lcid) + "\\" +
                          platformKey(kNativeSysKind);
  // Gives an empty string when nothing is registered there.
  return detail::readClassesString(key).value_or("");
}

} // namespace quorvel::com
