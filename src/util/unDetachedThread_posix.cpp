// Detached worker threads on POSIX: a plain std::thread. A shared library
// waits for its workers at unload instead, since POSIX has no way for a
// thread to release the library it runs in and end in one step.
#include "util/unDetachedThread.h"

#include <thread>

namespace quorvel {

void startDetachedThread(std::function<void()> work, void (*whenDone)()) {
  std::thread([work = std::move(work), whenDone]() mutable {
    try {
      work();
    } catch (...) {
    }
    work = nullptr;
    whenDone();
  }).detach();
}

} // namespace quorvel
