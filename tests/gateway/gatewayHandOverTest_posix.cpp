// Hand-over through the real Kannel: a gateway killed in the middle of a
// large batch loses nothing and sends nothing twice, and one account's large
// batch does not hold up another account's message.
#include "gateway/gatewayDelivery.h"
#include "gateway/gatewayStore.h"
#include "gateway/gatewayUpstream.h"

#include "childProcess.h"
#include "kannelHarness.h"
#include "tempDir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <thread>

namespace quorvel::gateway {
namespace {

std::string numbered(const std::string& what, std::size_t i) { return what + " " + std::to_string(i); }

// What fakesmsc got, counted by text.
std::map<std::string, int> byText(const std::vector<test::SmscMessage>& got) {
  std::map<std::string, int> count;
  for (const auto& m : got) ++count[test::percentDecode(m.data)];
  return count;
}

std::size_t countState(GatewayStore& store, const std::string& state) {
  std::size_t n = 0;
  for (const StoredMessage& m : store.messages(std::nullopt, 1'000'000)) n += m.status == state;
  return n;
}

// Polls \p done with a bound; the gateway works on its own schedule.
bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling interval, not a wait for an event
  }
  return true;
}

std::unique_ptr<test::ChildProcess> serve(const std::string& db) {
  auto gateway = std::make_unique<test::ChildProcess>(
      QUORVEL_GATEWAY_PROGRAM, std::vector<std::string>{"serve", "--listen", "127.0.0.1:0", "--db", db});
  std::string line;
  while (gateway->readLine(line) && line.find("Upstream: Kannel") == std::string::npos) {
  }
  return gateway;
}

// SIGKILL while several thousand messages are being handed over, then a
// restart: each message reaches the SMSC once at most; one not there is
// unconfirmed (a part whose request may have reached Kannel is never sent
// again), none stays queued, and the credits are what the messages cost.
TEST(HandOverCrash, KilledMidBatchLosesNothingAndSendsNothingTwice) {
  test::TempDir dir;
  test::KannelHarness kannel(dir.file(""));
  if (!kannel.missing().empty()) GTEST_SKIP() << kannel.missing();
  kannel.start();
  const std::string db = dir.file("gateway.sqlite");
  constexpr std::size_t kMessages = 3000;
  constexpr std::int64_t kCredits = 5000;
  GatewayStore store(db);
  {
    Outbox(db).setUpstream("kannel");
    store.addAccount("ann", "hash", Balance{false, kCredits});
    std::vector<NewMessage> batch;
    for (std::size_t i = 0; i < kMessages; ++i) batch.push_back({"+3630" + std::to_string(1000000 + i), numbered("crash", i)});
    ASSERT_EQ(store.acceptMessages(store.findAccount("ann")->id, batch).ids.size(), kMessages);
  }
  saveUpstreamConfig(upstreamConfigPath(db), kannel.upstream());

  auto first = serve(db);
  ASSERT_GE(kannel.waitForMessages(kMessages / 10, std::chrono::seconds(120)).size(), kMessages / 10);
  kill(first->pid(), SIGKILL);
  first->wait();
  ASSERT_GT(countState(store, "queued"), 0u) << "the batch was handed over before the kill";
  // Claimed parts show as unconfirmed until their answers are recorded; those
  // of the killed gateway stay so (their reports went to its address).
  const std::size_t unsureAtKill = countState(store, "unconfirmed");

  // At most what was claimed and not recorded at the kill: the batch whose
  // last requests were in flight, the one being sent and the one claimed ahead.
  EXPECT_LE(unsureAtKill, 3 * kClaimParts);

  // Settled when nothing is queued and the second gateway's answers are
  // recorded (claimed parts show as unconfirmed until then). On a loaded
  // machine one of its requests may time out and stay unconfirmed, so this
  // may not come; the checks below hold either way.
  auto second = serve(db);
  within(std::chrono::seconds(120), [&] {
    return countState(store, "queued") == 0 && countState(store, "unconfirmed") <= unsureAtKill;
  });
  second->terminate();
  const std::string said = second->readRest();
  EXPECT_EQ(second->wait(), 0);
  EXPECT_EQ(countState(store, "queued"), 0u) << "the second gateway said:\n"
                                             << said << "smsbox restarts: " << kannel.smsboxRestarts();
  // Kannel brings what it took to the SMSC on its own schedule.
  const std::size_t taken = countState(store, "handed over") + countState(store, "delivered");
  ASSERT_TRUE(within(std::chrono::seconds(120),
                     [&] { return kannel.waitForMessages(0, std::chrono::seconds(0)).size() >= taken; }));

  const std::map<std::string, int> got = byText(kannel.waitForMessages(0, std::chrono::seconds(0)));
  std::size_t unconfirmed = 0;
  for (const StoredMessage& m : store.messages(std::nullopt, kMessages)) {
    const auto it = got.find(m.text);
    const int copies = it == got.end() ? 0 : it->second;
    EXPECT_LE(copies, 1) << m.text;
    if (m.status == "unconfirmed") ++unconfirmed;
    else EXPECT_TRUE((m.status == "handed over" || m.status == "delivered") && copies == 1) << m.text << ": " << m.status;
  }
  EXPECT_GE(unconfirmed, unsureAtKill);
  EXPECT_EQ(store.findAccount("ann")->balance.credits, kCredits - static_cast<std::int64_t>(kMessages));
}

// Another account's one message, accepted after a batch of thousands, is in
// the first claim: it reaches the SMSC among the first kClaimParts messages
// (queued in order, without turns, it would be the last of them all).
TEST(HandOverFairness, OneMessageIsNotHeldUpByAnotherAccountsBatch) {
  test::TempDir dir;
  test::KannelHarness kannel(dir.file(""));
  if (!kannel.missing().empty()) GTEST_SKIP() << kannel.missing();
  kannel.start();
  const std::string db = dir.file("gateway.sqlite");
  constexpr std::size_t kBulk = 2000;
  GatewayStore store(db);
  Outbox outbox(db);
  outbox.setUpstream("kannel");
  store.addAccount("bulk", "hash", Balance{true, 0});
  store.addAccount("otp", "hash", Balance{true, 0});
  std::vector<NewMessage> batch;
  for (std::size_t i = 0; i < kBulk; ++i) batch.push_back({"+4915100000", numbered("bulk", i)});
  store.acceptMessages(store.findAccount("bulk")->id, batch);
  store.acceptMessages(store.findAccount("otp")->id, {{"+4915199999", "Your code is 123456"}});

  DeliveryWorker worker(outbox, kannel.upstream(), "http://127.0.0.1:9");
  EXPECT_EQ(worker.runDue(), kBulk + 1);
  const std::vector<test::SmscMessage> got = kannel.waitForMessages(kBulk + 1, std::chrono::seconds(120));
  ASSERT_EQ(got.size(), kBulk + 1);
  std::size_t position = 0;
  while (position < got.size() && got[position].to != "+4915199999") ++position;
  EXPECT_LT(position, kClaimParts) << "the one message came as number " << position + 1;
}

} // namespace
} // namespace quorvel::gateway
