// CRC16 throughput beside Boost.CRC's table-driven CRC-16/KERMIT on the same
// 1 MiB buffer.
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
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

void BM_CRC16(benchmark::State& state) {
  const auto& buf = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(CRC16(buf.data(), buf.size()));
  state.SetBytesProcessed(state.iterations() * buf.size());
}

void BM_BoostCrcOptimal(benchmark::State& state) {
  const auto& buf = Buffer();
  for (auto _ : state) {
    boost::crc_optimal<16, 0x1021, 0, 0, true, true> crc;
    crc.process_bytes(buf.data(), buf.size());
    benchmark::DoNotOptimize(crc.checksum());
  }
  state.SetBytesProcessed(state.iterations() * buf.size());
}

BENCHMARK(BM_CRC16);
BENCHMARK(BM_BoostCrcOptimal);
}  // namespace

BENCHMARK_MAIN();
