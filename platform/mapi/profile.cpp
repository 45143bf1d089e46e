// Mail profiles: which address book and which message store a logon uses,
// kept in the current user's registry. Values of a profile:
// "AddressBook" (a .vcf file or a folder of them), "MessageStore" (a
// Maildir), "SentItemsFolder" and "StoreDisplayName".
#include "mapi/profile.h"

#include "mapi/maildir.h"
#include "registry/winreg.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace quorvel::mapi {
namespace fs = std::filesystem;

namespace {

fs::path homeDir() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

// Profiles written by hand may start paths with "~/".
fs::path expandHome(const std::string& p) {
  if (p == "~" || p.rfind("~/", 0) == 0)
    return homeDir() / p.substr(p.size() > 1 ? 2 : 1);
  return fs::path(p);
}

std::string profileKey(const std::string& name) { return kProfilesKey + name + "\\"; }

// The profile keys as the registry layer takes them: below HKEY_CURRENT_USER.
std::string belowUser(const std::string& key) {
  const std::string root = "HKEY_CURRENT_USER\\";
  return key.compare(0, root.size(), root) == 0 ? key.substr(root.size()) : key;
}

/// A string value of a profile key; \p def when the key or value is missing
/// or empty. Throws for a value that is not a string.
std::string loadValue(const std::string& key, const std::string& name, const std::string& def) {
  namespace reg = winreg;
  reg::HKEY h = nullptr;
  if (reg::RegOpenKeyExA(reg::HKEY_CURRENT_USER, belowUser(key).c_str(), 0, reg::KEY_READ, &h) !=
      reg::ERROR_SUCCESS)
    return def;
  reg::DWORD type = reg::REG_NONE, size = 0;
  std::string value;
  reg::LONG rc = reg::RegQueryValueExA(h, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc == reg::ERROR_SUCCESS && (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ)) {
    value.resize(size);
    rc = reg::RegQueryValueExA(h, name.c_str(), nullptr, &type,
                               reinterpret_cast<reg::BYTE*>(value.data()), &size);
    value.resize(rc == reg::ERROR_SUCCESS ? size : 0);
    value = value.substr(0, value.find('\0'));
  }
  reg::RegCloseKey(h);
  if (rc == reg::ERROR_SUCCESS && type != reg::REG_SZ && type != reg::REG_EXPAND_SZ)
    throw std::runtime_error("Invalid data type for '" + name + "'");
  return value.empty() ? def : value;
}

/// Writes a string value of a profile key, creating the key; throws when
/// that fails.
void saveValue(const std::string& key, const std::string& name, const std::string& value) {
  namespace reg = winreg;
  reg::HKEY h = nullptr;
  if (reg::RegCreateKeyExA(reg::HKEY_CURRENT_USER, belowUser(key).c_str(), 0, nullptr,
                           reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, nullptr, &h,
                           nullptr) != reg::ERROR_SUCCESS)
    throw std::runtime_error("Cannot create the registry key " + key);
  const reg::LONG rc =
      reg::RegSetValueExA(h, name.c_str(), 0, reg::REG_SZ,
                          reinterpret_cast<const reg::BYTE*>(value.c_str()),
                          static_cast<reg::DWORD>(value.size() + 1));
  reg::RegCloseKey(h);
  if (rc != reg::ERROR_SUCCESS)
    throw std::runtime_error("Failed to set data for '" + name + "'");
}

HRESULT createDefault(const std::string& name) {
  fs::path base = dataHome();
  fs::path contacts = base / "contacts", maildir = base / "Maildir";
  std::error_code ec;
  fs::create_directories(contacts, ec);
  if (!fs::is_directory(contacts, ec))
    return MAPI_E_LOGON_FAILED;
  StoreConfig store;
  if (HR_FAILED(ensureMaildir(maildir, false)) ||
      HR_FAILED(ensureMaildir(maildirFolder(maildir, store.sentFolder), true)))
    return MAPI_E_LOGON_FAILED;
  saveValue(profileKey(name), "AddressBook", contacts.string());
  saveValue(profileKey(name), "MessageStore", maildir.string());
  saveValue(profileKey(name), "SentItemsFolder", store.sentFolder);
  saveValue(profileKey(name), "StoreDisplayName", store.displayName);
  saveValue(kProfilesKey, "DefaultProfile", name);
  return S_OK;
}

} // namespace

fs::path dataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base = xdg && *xdg && fs::path(xdg).is_absolute() ? fs::path(xdg)
                                                             : homeDir() / ".local" / "share";
  return base / "quorvel";
}

HRESULT loadProfile(const std::string& requested, Profile& out) {
  try {
    std::string name = requested;
    if (name.empty()) {
      name = loadValue(kProfilesKey, "DefaultProfile", "");
      if (name.empty()) {
        name = kDefaultProfileName;
        if (HRESULT hr = createDefault(name); HR_FAILED(hr))
          return hr;
      }
    }
    std::string key = profileKey(name);
    std::string store = loadValue(key, "MessageStore", "");
    if (store.empty())
      return MAPI_E_LOGON_FAILED; // no such profile
    out.name = name;
    out.addressBook = expandHome(loadValue(key, "AddressBook", (dataHome() / "contacts").string()));
    out.store.root = expandHome(store);
    out.store.sentFolder = loadValue(key, "SentItemsFolder", out.store.sentFolder);
    out.store.displayName = loadValue(key, "StoreDisplayName", out.store.displayName);
    if (!isValidFolderName(out.store.sentFolder))
      return MAPI_E_LOGON_FAILED;
    return S_OK;
  } catch (const std::exception&) {
    return MAPI_E_LOGON_FAILED; // a damaged or unwritable registry
  }
}

} // namespace quorvel::mapi
