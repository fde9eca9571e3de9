// The value texts of the telemetry log reader, one kind at a time: 16M
// values over their full range (random bit patterns of a fixed seed) made
// through GetValue, beside the peer, std::to_chars (for floats in its
// general format with six digits, the texts of printf's %g). The two sides
// alternate, ROUNDS times (first argument, default 5); prints the median ns
// per value of each. Pin it to one core (taskset) for steady figures.
//   bench_values [ROUNDS] [COUNT]
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "shared_test/src/log/telemetry-log-record-adapter.h"

using namespace ostrel::telemetry;

namespace {
struct T_Kind {
  const char* Name;
  E_MEASDataSize Code;
};
const T_Kind KINDS[] = {{"float", MEASDataSize_Float},   {"UINT32", MEASDataSize_UINT32},
                        {"SINT32", MEASDataSize_SINT32}, {"UINT16", MEASDataSize_UINT16},
                        {"UINT8", MEASDataSize_UINT8}};

// Sums the lengths and a byte of each text, so that no text goes unmade.
size_t Sum(const T_ValueText& text) { return text.size() + static_cast<unsigned char>(text.data()[0]); }

double Ours(const std::vector<UINT32>& values, E_MEASDataSize code, size_t& sink) {
  T_ValueText text;
  const auto t0 = std::chrono::steady_clock::now();
  for (UINT32 v : values) {
    GetValue(text, &v, code);
    sink += Sum(text);
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / values.size();
}

double Peer(const std::vector<UINT32>& values, E_MEASDataSize code, size_t& sink) {
  char text[32];
  const auto t0 = std::chrono::steady_clock::now();
  for (UINT32 v : values) {
    char* end = text;
    switch (code) {
      case MEASDataSize_Float: {
        float f;
        std::memcpy(&f, &v, sizeof f);
        end = std::to_chars(text, text + sizeof text, f, std::chars_format::general, 6).ptr;
        break;
      }
      case MEASDataSize_SINT32:
        end = std::to_chars(text, text + sizeof text, static_cast<int32_t>(v)).ptr;
        break;
      case MEASDataSize_UINT16:
        end = std::to_chars(text, text + sizeof text, static_cast<UINT16>(v)).ptr;
        break;
      case MEASDataSize_UINT8:
        end = std::to_chars(text, text + sizeof text, static_cast<UINT8>(v)).ptr;
        break;
      default:
        end = std::to_chars(text, text + sizeof text, v).ptr;
        break;
    }
    sink += static_cast<size_t>(end - text) + static_cast<unsigned char>(text[0]);
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / values.size();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : (16u << 20);
  if (rounds < 1 || count < 1) {
    std::fprintf(stderr, "usage: bench_values [ROUNDS] [COUNT]\n");
    return 2;
  }
  std::mt19937 random(420);
  std::vector<UINT32> values(count);
  for (UINT32& v : values) v = random();
  size_t sink = 0;
  std::printf("%-8s %12s %12s\n", "kind", "ours ns", "to_chars ns");
  for (const T_Kind& kind : KINDS) {
    std::vector<double> ours, peer;
    for (int i = 0; i < rounds; ++i) {
      ours.push_back(Ours(values, kind.Code, sink));
      peer.push_back(Peer(values, kind.Code, sink));
    }
    std::printf("%-8s %12.2f %12.2f\n", kind.Name, Median(ours), Median(peer));
  }
  std::fprintf(stderr, "(%zu)\n", sink);
  return 0;
}
