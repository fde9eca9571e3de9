// CRC16 beside Boost.CRC's table-driven CRC-16/KERMIT (the peer) and beside
// a floor that only reads each byte once (an XOR over the buffer: no
// checksum can do less), at the sizes the system checks: a 12-byte frame, a
// 64-byte record, 1 KiB and 1 MiB. bench/crc.sh runs the repetitions of all
// of them interleaved and takes the medians.
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
#include <cstring>
#include <random>
#include <vector>

#include "shared/crc.h"

namespace {
const std::vector<UINT8>& Buffer() {
  static std::vector<UINT8> buf = [] {
    std::vector<UINT8> b(1 << 20);
    std::mt19937 rng(1);
    for (auto& x : b) x = static_cast<UINT8>(rng());
    return b;
  }();
  return buf;
}

// The buffer's address is hidden from the compiler in every iteration, so
// that no result is kept from one to the next.
template <typename F>
void Run(benchmark::State& state, F f) {
  const UINT8* p = Buffer().data();
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(f(p, n));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_CRC16(benchmark::State& state) {
  Run(state, [](const UINT8* p, size_t n) { return CRC16(p, static_cast<UINT32>(n)); });
}

void BM_BoostCrcOptimal(benchmark::State& state) {
  Run(state, [](const UINT8* p, size_t n) {
    boost::crc_optimal<16, 0x1021, 0, 0, true, true> crc;
    crc.process_bytes(p, n);
    return crc.checksum();
  });
}

void BM_ReadFloor(benchmark::State& state) {
  Run(state, [](const UINT8* p, size_t n) {
    uint64_t x = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      x ^= w;
    }
    for (; i < n; ++i) x ^= p[i];
    return x;
  });
}

#define SIZES ->Arg(12)->Arg(64)->Arg(1024)->Arg(1 << 20)
BENCHMARK(BM_CRC16) SIZES;
BENCHMARK(BM_BoostCrcOptimal) SIZES;
BENCHMARK(BM_ReadFloor) SIZES;
}  // namespace

BENCHMARK_MAIN();
