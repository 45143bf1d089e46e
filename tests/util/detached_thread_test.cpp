// Detached worker threads: the work runs, its state goes before the last
// step, and an exception from it still reaches that step.
#include "util/unDetachedThread.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

namespace quorvel {
namespace {

std::promise<bool> gDone; // set by whenDone: whether the work's state was gone by then
std::weak_ptr<int> gState;

void whenDone() { gDone.set_value(gState.expired()); }

TEST(DetachedThread, TheWorksStateGoesBeforeTheLastStepEvenWhenItThrows) {
  for (const bool throws : {false, true}) {
    gDone = std::promise<bool>();
    auto state = std::make_shared<int>(1);
    gState = state;
    bool ran = false;
    // The work holds the only reference from the start.
    startDetachedThread(
        [state = std::move(state), throws, &ran] {
          ran = *state == 1;
          if (throws)
            throw std::runtime_error("failed work");
        },
        whenDone);
    EXPECT_TRUE(gDone.get_future().get()) << "throws " << throws;
    EXPECT_TRUE(ran);
  }
}

} // namespace
} // namespace quorvel
