// Detached worker threads on Windows: CreateThread with a reference to the
// module that carries this code, released by FreeLibraryAndExitThread as the
// thread's last step, so that the code is still there while the thread runs
// it, whatever the host does with the library meanwhile.
#include "util/unDetachedThread.h"

#include <windows.h>

#include <memory>
#include <system_error>

namespace quorvel {

namespace {

struct Start {
  std::function<void()> work;
  void (*whenDone)();
  HMODULE module;
};

DWORD WINAPI runDetached(void* parameter) {
  std::unique_ptr<Start> start(static_cast<Start*>(parameter));
  try {
    start->work();
  } catch (...) {
  }
  const HMODULE module = start->module;
  void (*const whenDone)() = start->whenDone;
  start.reset();
  whenDone();
  ::FreeLibraryAndExitThread(module, 0);
}

} // namespace

void startDetachedThread(std::function<void()> work, void (*whenDone)()) {
  HMODULE module = nullptr;
  // The module holding runDetached: this library in Quorvel.dll, the program otherwise.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&runDetached), &module))
    throw std::system_error(int(::GetLastError()), std::system_category(), "GetModuleHandleExW");
  auto start = std::make_unique<Start>(Start{std::move(work), whenDone, module});
  const HANDLE thread = ::CreateThread(nullptr, 0, runDetached, start.get(), 0, nullptr);
  if (!thread) {
    const DWORD error = ::GetLastError();
    ::FreeLibrary(module);
    throw std::system_error(int(error), std::system_category(), "CreateThread");
  }
  start.release(); // the thread's now
  ::CloseHandle(thread);
}

} // namespace quorvel
