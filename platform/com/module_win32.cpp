// Loading a library and finding its entry points on Windows: LoadLibrary
// and GetProcAddress.
#include "com/module.h"
#include "com/native_win32.h"

#include "text/textcodec.h"

namespace quorvel::com {

namespace native {

std::string win32ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate text, hence the LocalFree. n is the
  // character count, and it is zero when there is no message for the code.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message(ours(text), n);
  ::LocalFree(text);
  // System messages end with a line break, so trailing CR, LF and spaces are trimmed.
  while (!message.empty() &&
         (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' '))
    message.pop_back();
  // Codes without a message still give a readable text; for example, 1234 gives "error 1234".
  if (message.empty()) return "error " + std::to_string(error);
  return text::utf16ToUtf8(message);
}

} // namespace native

void* loadModule(const std::string& path, std::string* error) {
  const std::u16string wpath = text::utf8ToUtf16(path);
  HMODULE module = ::LoadLibraryW(native::wide(wpath.c_str()));
  // The error text is filled only on failure and only when the caller asked for it; success leaves
  // it untouched.
  if (!module && error) *error = native::win32ErrorText(::GetLastError());
  return reinterpret_cast<void*>(module);
}

void* moduleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeModule(void* module) {
  if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}

} // namespace quorvel::com
