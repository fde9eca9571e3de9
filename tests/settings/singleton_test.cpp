// The process-wide instance: built once, built again after a failed try.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/singleton.h"

namespace {

std::atomic<int> g_Tries{0};
int g_FailFirst = 0;  // how many constructions throw before one succeeds

struct Flaky {
  Flaky() {
    if (++g_Tries <= g_FailFirst) throw std::runtime_error("not yet");
  }
  int value = 7;
};

struct Slow {
  Slow() {
    ++g_Tries;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

TEST(Singleton, FailedConstructionIsTriedAgainThenKept) {
  typedef ostrel::C_Singleton<Flaky> S;
  g_Tries = 0;
  g_FailFirst = 2;
  EXPECT_THROW(S::Instance(), std::runtime_error);
  EXPECT_THROW(S::Instance(), std::runtime_error);
  Flaky& first = S::Instance();
  EXPECT_EQ(first.value, 7);
  EXPECT_EQ(&S::Instance(), &first);
  EXPECT_EQ(g_Tries, 3);
}

TEST(Singleton, ThreadsStartingTogetherShareOneConstruction) {
  typedef ostrel::C_Singleton<Slow, void> S;
  g_Tries = 0;
  std::vector<Slow*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &S::Instance(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_Tries, 1);
  for (Slow* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
