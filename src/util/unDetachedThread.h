// A detached worker thread that keeps the code it runs loaded until it has
// left that code.
#pragma once

#include <functional>

namespace quorvel {

/// Runs \p work on a new detached thread, then destroys \p work, then calls
/// \p whenDone (state-free, so that nothing of the work outlives it), and
/// ends the thread. On Windows the thread holds a reference to the module
/// that carries this code from before it starts until it ends, released by
/// FreeLibraryAndExitThread: a library unloaded by its host while a worker
/// still runs goes only once the worker has left its code. An exception
/// from \p work is swallowed. Throws std::system_error when no thread can be
/// had; \p whenDone is then not called.
void startDetachedThread(std::function<void()> work, void (*whenDone)());

} // namespace quorvel
