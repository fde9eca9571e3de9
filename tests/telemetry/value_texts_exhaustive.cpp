// Every 32-bit pattern through GetValue, against the texts it must match:
// as a float against snprintf's "%g", as UINT32 and SINT32 against
// std::to_string. Minutes of work, so not among the CTest tests; run it by
// hand after a change to the value texts, from the build directory:
//   taskset -c 0-2 tests/telemetry/value_texts_exhaustive [THREADS]
// (THREADS default 3). Prints the first mismatches, the count of each kind
// and the time; exits 1 on any mismatch.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared_test/src/log/telemetry-log-record-adapter.h"

using namespace ostrel::telemetry;

namespace {
std::mutex g_Print;
std::atomic<unsigned long long> g_Wrong[3];
const char* const KINDS[3] = {"float", "UINT32", "SINT32"};

void Report(int kind, UINT32 bits, const T_ValueText& text, const char* want) {
  if (g_Wrong[kind]++ < 20) {
    std::lock_guard<std::mutex> lock(g_Print);
    std::printf("%s 0x%08x: \"%.*s\", not \"%s\"\n", KINDS[kind], bits, static_cast<int>(text.size()),
                text.data(), want);
  }
}

bool Same(const T_ValueText& text, const char* want, size_t size) {
  return text.size() == size && std::memcmp(text.data(), want, size) == 0;
}

void Check(UINT64 begin, UINT64 end) {
  T_ValueText text;
  char want[64];
  for (UINT64 i = begin; i < end; ++i) {
    const UINT32 bits = static_cast<UINT32>(i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    GetValue(text, &bits, MEASDataSize_Float);
    int n = std::snprintf(want, sizeof want, "%g", static_cast<double>(f));
    if (!Same(text, want, static_cast<size_t>(n))) Report(0, bits, text, want);
    GetValue(text, &bits, MEASDataSize_UINT32);
    std::string s = std::to_string(bits);
    if (!Same(text, s.c_str(), s.size())) Report(1, bits, text, s.c_str());
    GetValue(text, &bits, MEASDataSize_SINT32);
    s = std::to_string(static_cast<int32_t>(bits));
    if (!Same(text, s.c_str(), s.size())) Report(2, bits, text, s.c_str());
  }
}
}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 3;
  if (threads < 1 || threads > 64) {
    std::fprintf(stderr, "usage: value_texts_exhaustive [THREADS]\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const UINT64 all = 1ull << 32;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(Check, all * t / threads, all * (t + 1) / threads);
  for (std::thread& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (int k = 0; k < 3; ++k) std::printf("%s: %llu of 4294967296 wrong\n", KINDS[k], g_Wrong[k].load());
  std::printf("%.0f s on %u threads\n", seconds, threads);
  return g_Wrong[0] + g_Wrong[1] + g_Wrong[2] ? 1 : 0;
}
