// What a typed note costs the user (the bar_submit answer, durable save included) and what a 6 MiB voice or
// screenshot payload costs on every delivery attempt (read, base64, dispatch text), against memcpy.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "app/dispatch_channel.h"
#include "bar/bar.h"
#include "outbox/bar_submit.h"
#include "outbox/delivery.h"
#include "outbox/outbox.h"
#include "outbox/outbox_file.h"
#include "outbox/outbox_store.h"
#include "panel/helper_threads.h"
#include "support/base64.h"
#include "support/durable_file.h"
#include "support/fake_platform.h"
#include "temp_dir.h"
#include "toast/toast.h"

namespace {

using namespace quillo;
using Clock = std::chrono::steady_clock;

constexpr size_t kPayloadBytes = 6 * 1024 * 1024;

using bench::TempDir;

// Where the data directory lives: 0 the temporary directory (a real disk here), 1 /dev/shm (memory, so the
// flushes cost nothing and what remains is the application's own work).
std::filesystem::path data_parent(int64_t where) {
  return where == 1 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
}

std::string note_of(size_t characters, char letter) {
  std::string text;
  for (size_t i = 0; i < characters; ++i)
    text += (i % 50 == 49) ? ' ' : letter;
  return text;
}

void report_percentiles(benchmark::State& state, std::vector<double> millis) {
  if (millis.empty()) return;
  std::sort(millis.begin(), millis.end());
  const auto at = [&](double q) {
    return millis[std::min(millis.size() - 1, size_t(q * double(millis.size())))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = millis.back();
}

// bar_submit of a 5000-character note with 49 such notes already stored.
void BM_BarSubmit(benchmark::State& state) {
  TempDir dir(data_parent(state.range(0)));
  testing::FakePlatform platform(dir.path());
  App app(platform);
  app.state = std::make_unique<AppState>(Ui{}, load_outbox(dir.path() / "outbox.json"));
  WindowSpec main;
  main.label = "main";
  (void)platform.create_window(main);
  (void)create_bar(app);
  (void)create_toast(app);
  app.state->page_ready = true;
  {
    auto outbox = app.state->outbox.lock();
    for (int i = 0; i < 49; ++i)
      append_outbox_record(*outbox, platform, "text", note_of(5000, char('a' + i % 26)), std::nullopt,
                           std::nullopt);
  }
  const std::string note = note_of(5000, 'z');
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool stored = bar_submit(app, note);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    benchmark::DoNotOptimize(stored);
    state.SetIterationTime(took / 1000);
    millis.push_back(took);
    // Back to 49 notes, the toast timer run out and the main thread's queue empty, off the clock.
    {
      auto outbox = app.state->outbox.lock();
      remove_outbox_record(*outbox, outbox->records.size() - 1);
    }
    while (app.helper_threads->running.load() > 0) {
      platform.advance(std::chrono::milliseconds(500));
      std::this_thread::yield();
    }
    platform.drain();
    std::lock_guard lock(platform.mutex);
    platform.scripts.clear();
    platform.emitted.clear();
    platform.calls.clear();
  }
  report_percentiles(state, std::move(millis));
}
BENCHMARK(BM_BarSubmit)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("shm")
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

// The flushes alone: replacing an outbox.json of 50 such notes through the temporary file.
void BM_DurableReplaceOnly(benchmark::State& state) {
  TempDir dir(data_parent(state.range(0)));
  std::vector<Quil> records(50);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].id = "d1760000000000-" + std::to_string(i + 1);
    records[i].text = note_of(5000, 'q');
  }
  const std::string text = outbox_to_json_text(records);
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = Clock::now();
    (void)replace_file_atomically(dir.path() / "outbox.json", dir.path() / "outbox.json.tmp", text);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(took / 1000);
    millis.push_back(took);
  }
  report_percentiles(state, std::move(millis));
}
BENCHMARK(BM_DurableReplaceOnly)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("shm")
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

std::vector<uint8_t> random_bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  std::mt19937_64 random(6);
  for (size_t i = 0; i + 8 <= count; i += 8) {
    const uint64_t v = random();
    std::memcpy(&bytes[i], &v, 8);
  }
  return bytes;
}

// Each iteration times a memcpy of the payload into a warm buffer, then `work` on the same bytes; the
// counters give both bandwidths and their ratio.
template <class Work>
void against_memcpy(benchmark::State& state, const std::vector<uint8_t>& payload, Work work) {
  std::vector<uint8_t> copy(payload.size(), 1);
  double memcpy_seconds = 0;
  double work_seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::memcpy(copy.data(), payload.data(), payload.size());
    benchmark::ClobberMemory();
    memcpy_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    work();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    work_seconds += took;
    state.SetIterationTime(took);
  }
  const double bytes = double(payload.size()) * double(state.iterations());
  state.counters["memcpy_GBps"] = bytes / memcpy_seconds / 1e9;
  state.counters["work_GBps"] = bytes / work_seconds / 1e9;
  state.counters["vs_memcpy"] = memcpy_seconds / work_seconds;
  state.SetBytesProcessed(int64_t(bytes));
}

// The codec alone, into a warm buffer.
void BM_Base64VsMemcpy(benchmark::State& state) {
  const auto payload = random_bytes(kPayloadBytes);
  std::string out;
  out.reserve(base64_encoded_length(payload.size()));
  against_memcpy(state, payload, [&] {
    out.clear();
    base64_append(out, payload);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_Base64VsMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond);

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A whole dispatch of a 6 MiB voice note as a delivery attempt builds it (the file read and the dispatch
// text, data URL included) against one memcpy of that same text into fresh memory, each freed again: both pay
// for the fresh pages they write. Page faults per dispatch are the figure that holds on every machine.
void BM_PayloadDispatchVsFreshMemcpy(benchmark::State& state) {
  // Large blocks always come fresh from the kernel, for the dispatch and the memcpy alike: without this,
  // glibc raises its threshold after the first free and later blocks may come back warm.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  TempDir dir(data_parent(state.range(0)));
  testing::FakePlatform platform(dir.path());
  Outbox outbox = load_outbox(dir.path() / "outbox.json");
  const auto payload = random_bytes(kPayloadBytes);
  const auto id = store_outbox_payload(outbox, platform, "voice", payload, "audio/webm;codecs=opus");
  if (!id) {
    state.SkipWithError("payload not stored");
    return;
  }
  const Quil quil = outbox.records.front();
  const std::string text = std::get<Dispatch>(build_record_dispatch(outbox, quil)).text;
  double memcpy_seconds = 0, dispatch_seconds = 0;
  long memcpy_faults = 0, dispatch_faults = 0;
  for (auto _ : state) {
    long faults = minor_faults();
    auto start = Clock::now();
    {
      auto fresh = std::make_unique_for_overwrite<char[]>(text.size());
      std::memcpy(fresh.get(), text.data(), text.size());
      benchmark::DoNotOptimize(fresh.get());
      benchmark::ClobberMemory();
    }
    memcpy_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    memcpy_faults += minor_faults() - faults;

    faults = minor_faults();
    start = Clock::now();
    {
      RecordDispatch built = build_record_dispatch(outbox, quil);
      benchmark::DoNotOptimize(std::get<Dispatch>(built).text.data());
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    dispatch_faults += minor_faults() - faults;
    dispatch_seconds += took;
    state.SetIterationTime(took);
  }
  const double n = double(state.iterations());
  state.counters["memcpy_ms"] = memcpy_seconds / n * 1e3;
  state.counters["dispatch_ms"] = dispatch_seconds / n * 1e3;
  state.counters["dispatch_per_memcpy"] = dispatch_seconds / memcpy_seconds;
  state.counters["faults_memcpy"] = double(memcpy_faults) / n;
  state.counters["faults_dispatch"] = double(dispatch_faults) / n;
}
BENCHMARK(BM_PayloadDispatchVsFreshMemcpy)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("shm")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
