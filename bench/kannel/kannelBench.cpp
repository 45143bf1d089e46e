// Messages per second from acceptance through Kannel to fakesmsc: the
// gateway's queue and worker beside a lean client that sends the same
// requests with the same window on kept-alive connections and stores nothing.
#include "gateway/gatewayDelivery.h"
#include "gateway/gatewayStore.h"

#include "kannelHarness.h"
#include "leanSendsms.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

namespace quorvel::gateway {
namespace {

const char* const kText = "Meeting moved to 3 pm, room B.";
const char* const kRecipient = "+4915112345678";

// Kannel, a store with its queue and one account.
class Setup {
public:
  Setup()
      : folder_(std::filesystem::temp_directory_path() /
                ("quorvel-kannel-bench-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(folder_);
    kannel_ = std::make_unique<test::KannelHarness>(folder_.string());
    if (!kannel_->missing().empty()) return;
    kannel_->start();
    const std::string db = (folder_ / "gateway.sqlite").string();
    store_ = std::make_unique<GatewayStore>(db);
    outbox_ = std::make_unique<Outbox>(db);
    outbox_->setUpstream("kannel");
    store_->addAccount("bench", "h", Balance{true, 0});
    account_ = store_->findAccount("bench")->id;
  }
  ~Setup() {
    outbox_.reset();
    store_.reset();
    kannel_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string missing() const { return kannel_->missing(); }
  test::KannelHarness& kannel() { return *kannel_; }
  GatewayStore& store() { return *store_; }
  Outbox& outbox() { return *outbox_; }
  std::int64_t account() const { return account_; }

  // Waits until fakesmsc has \p n more messages; false when they never came.
  bool arrived(std::size_t n) {
    received_ += n;
    return kannel_->waitForMessages(received_, std::chrono::seconds(300)).size() >= received_;
  }

private:
  std::filesystem::path folder_;
  std::unique_ptr<test::KannelHarness> kannel_;
  std::unique_ptr<GatewayStore> store_;
  std::unique_ptr<Outbox> outbox_;
  std::int64_t account_ = 0;
  std::size_t received_ = 0;  // messages fakesmsc has printed so far
};

// Kannel keeps what it learnt of every message for a while and slows as
// that grows: each benchmark gets a Kannel of its own, started afresh.
Setup& setup() {
  static std::unique_ptr<Setup> instance;
  instance.reset();
  instance = std::make_unique<Setup>();
  return *instance;
}

// Messages per second measured by each benchmark, by batch size, for the ratio.
std::map<std::int64_t, double> gatewayRates, leanRates;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Accepted messages (the accepting transaction timed too) handed over by the
// delivery worker, one pass after another, until fakesmsc printed every one.
void BM_GatewayToKannel(benchmark::State& state) {
  Setup& s = setup();
  if (!s.missing().empty()) return state.SkipWithError(s.missing().c_str());
  const auto n = static_cast<std::size_t>(state.range(0));
  DeliveryWorker worker(s.outbox(), s.kannel().upstream(), "http://127.0.0.1:9");
  const std::vector<NewMessage> batch(n, NewMessage{kRecipient, kText});
  double total = 0, accepting = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.store().acceptMessages(s.account(), batch);
    accepting += seconds(start);
    std::size_t handed = 0;
    while (handed < n) {
      const std::size_t k = worker.runDue();
      if (k == 0) return state.SkipWithError("Kannel took nothing");
      handed += k;
    }
    if (!s.arrived(n)) return state.SkipWithError("fakesmsc did not get every message");
    total += seconds(start);
  }
  const double count = static_cast<double>(state.iterations() * n);
  state.counters["msgs_per_s"] = count / total;
  state.counters["accept_ms"] = 1000 * accepting / static_cast<double>(state.iterations());
  gatewayRates[state.range(0)] = count / total;
}

// The anchor: the same sendsms requests from a lean client with the same
// window on kept-alive connections, nothing stored.
void BM_LeanClientToKannel(benchmark::State& state) {
  Setup& s = setup();
  if (!s.missing().empty()) return state.SkipWithError(s.missing().c_str());
  const auto n = static_cast<std::size_t>(state.range(0));
  const KannelClient client(s.kannel().upstream(), "http://127.0.0.1:9");
  std::vector<std::string> targets;
  for (std::size_t i = 0; i < n; ++i)
    targets.push_back(client.requestTarget({static_cast<std::int64_t>(i + 1), kRecipient, kText, false, 1, 1}));
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (bench::sendAllLean(s.kannel().sendsmsPort(), targets, kHandOverWindow) != n)
      return state.SkipWithError("Kannel refused");
    if (!s.arrived(n)) return state.SkipWithError("fakesmsc did not get every message");
    total += seconds(start);
  }
  const double count = static_cast<double>(state.iterations() * n);
  state.counters["msgs_per_s"] = count / total;
  leanRates[state.range(0)] = count / total;
}

// Side by side: lean, gateway, lean again, so that a change in the
// machine's load shows as a difference between the two lean figures.
BENCHMARK(BM_LeanClientToKannel)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GatewayToKannel)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GatewayToKannel)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LeanClientToKannel)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quorvel::gateway

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using namespace quorvel::gateway;
  for (const auto& [n, gateway] : gatewayRates)
    if (auto lean = leanRates.find(n); lean != leanRates.end())
      std::printf("%lld messages: gateway %.0f/s, lean client %.0f/s, ratio %.2f\n", static_cast<long long>(n), gateway,
                  lean->second, gateway / lean->second);
  return 0;
}
