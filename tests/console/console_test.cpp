// The test console's queue and command line, run with recording stand-ins in
// place of the built-in tests.
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <gtest/gtest.h>

#include "shared/exceptions.h"
#include "shared/global.h"
#include "shared_test/src/cli.h"
#include "shared_test/src/test-registry.h"

namespace {

using ostrel::C_CLI;
using ostrel::C_TestRegistryHx420;

std::vector<std::string> g_Ran;  // "key:argument" of each stand-in that ran
std::string g_Throws;            // key of the stand-in that throws
std::string g_What = "msg";      // what it throws: msg, exc, std, int

boost::function<void(std::string)> StandIn(const std::string& key) {
  return [key](std::string argument) {
    g_Ran.push_back(key + ":" + argument);
    if (key != g_Throws) return;
    if (g_What == "msg") throw ostrel::C_MsgException(7, "boom %d", 7);
    if (g_What == "exc") throw ostrel::C_Exception("plain %s", "failure");
    if (g_What == "std") throw std::runtime_error("standard failure");
    throw 42;
  };
}

const char* const kOptionKeys[] = {"json", "json-fm", "mount", "time", "format", "parse-log",
                                   "daemon-comm", "lang"};

// Puts a stand-in under every key, whatever the table holds, and restores
// the table afterwards.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Saved = C_TestRegistryHx420::m_MapStaticStrArg;
    for (const char* key : kOptionKeys) C_TestRegistryHx420::m_MapStaticStrArg[key] = StandIn(key);
    C_TestRegistryHx420::m_MapStaticStrArg["multi"] = StandIn("multi");
    g_Ran.clear();
    g_Throws.clear();
    g_What = "msg";
  }
  void TearDown() override { C_TestRegistryHx420::m_MapStaticStrArg = m_Saved; }

  // Runs one command line; keeps what it wrote.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "shared_test");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    C_CLI cli;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int rc = cli.Accept(static_cast<int>(args.size()), argv.data());
    m_Err = ::testing::internal::GetCapturedStderr();
    m_Out = ::testing::internal::GetCapturedStdout();
    return rc;
  }

  C_TestRegistryHx420::T_MapStrArg m_Saved;
  std::string m_Out, m_Err;
};

// A registry whose queue the test can see.
struct Registry : C_TestRegistryHx420 {
  using C_TestRegistry::m_Tests;
};

TEST_F(Console, TestsRunInByteOrderOfTheLongNamesWhateverTheCommandLineOrder) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ran;
  } cases[] = {
      {{"--time", "T", "--json", "J"}, {"json:J", "time:T"}},
      {{"--json-fm", "F", "--json", "J"}, {"json:J", "json-fm:F"}},
      {{"-t", "T", "-j", "J", "-v", "5"}, {"json:J", "time:T"}},
      {{"--daemon=D", "--parse", "P"}, {"daemon-comm:D", "parse-log:P"}},  // abbreviations
      {{"-l", "L", "-d", "D", "--parse-log", "P", "-t", "T", "-m", "M", "-f", "F", "--json-fm", "JF",
        "-j", "J"},
       {"daemon-comm:D", "format:F", "json:J", "json-fm:JF", "lang:L", "mount:M", "parse-log:P",
        "time:T"}},
  };
  for (const Case& c : cases) {
    g_Ran.clear();
    EXPECT_EQ(Run(c.args), 0) << c.args[0];
    EXPECT_EQ(g_Ran, c.ran) << c.args[0];
    EXPECT_EQ(m_Err, "");
    EXPECT_EQ(m_Out, "");
  }
}

TEST_F(Console, FirstErrorEndsTheRunAndEachHandlerReportsIt) {
  struct Case {
    const char* what;
    const char* err;
  } cases[] = {
      {"msg", "MsgException: code - 7 text -  boom 7\n"},
      {"exc", "error: plain failure\n"},
      {"std", "error: standard failure\n"},
      {"int", "Exception of unknown type!\n"},
  };
  for (const Case& c : cases) {
    g_Ran.clear();
    g_What = c.what;
    g_Throws = "format";  // queued second of three
    EXPECT_EQ(Run({"--json", "J", "--format", "F", "--daemon-comm", "D"}), 1) << c.what;
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"daemon-comm:D", "format:F"})) << c.what;
    EXPECT_EQ(m_Err, c.err);
  }
}

TEST_F(Console, KeyWithoutTestIsRefusedWithErrorFive) {
  C_TestRegistryHx420::m_MapStaticStrArg.erase("lang");
  EXPECT_EQ(Run({"--lang", "%s%n", "--json", "J"}), 1);
  EXPECT_TRUE(g_Ran.empty());  // refused while queueing, before anything ran
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      m_Err, "MsgException: code - 5 text -  No test function with that key: lang "
             "test-registry\\.cpp:[0-9]+\n"))
      << m_Err;
}

TEST_F(Console, HelpPrintsOnlyTheUsage) {
  EXPECT_EQ(Run({"--json", "J", "--help", "--config", "/nonexistent/hx420.ini"}), 0);
  EXPECT_TRUE(g_Ran.empty());
  EXPECT_EQ(m_Err, "");  // the configuration file was not touched
  EXPECT_NE(m_Out.find("Generic options:\n"), std::string::npos) << m_Out;
  EXPECT_NE(m_Out.find("  -j [ --json ] arg "), std::string::npos) << m_Out;
  EXPECT_NE(m_Out.find("  --parse-log arg "), std::string::npos) << m_Out;
  EXPECT_NE(m_Out.find("  -v [ --verbose ] arg (=2) "), std::string::npos) << m_Out;
  EXPECT_EQ(m_Out.find("tests"), std::string::npos);
  EXPECT_EQ(m_Out.find("multi"), std::string::npos);
}

TEST_F(Console, UnreadableConfigurationFileIsReportedAndTheRunGoesOn) {
  for (const char* name : {"/nonexistent/hx420.ini", "/"}) {
    g_Ran.clear();
    EXPECT_EQ(Run({"--json", "J", "--config", name}), 0);
    EXPECT_EQ(m_Err, std::string("can not open config file: ") + name + "\n");
    EXPECT_EQ(g_Ran, std::vector<std::string>{"json:J"});
  }
}

// A configuration larger than any (16 MiB; a sparse file, read no further),
// or one whose reading fails, ends the run before any test.
TEST_F(Console, ConfigurationFileLargerThanAnyOrUnreadableEndsTheRun) {
  const std::string sparse = "/tmp/hx420-console-" + std::to_string(getpid()) + "-sparse.ini";
  struct Case {
    std::string file;
    long size;  // of a sparse file; -1 as it is
    const char* reason;
  } cases[] = {
      {sparse, (16l << 20) + 1, "larger than the limit of 16 MiB"},
      {"/proc/self/mem", -1, "read error: Input/output error"},
  };
  for (const Case& c : cases) {
    g_Ran.clear();
    if (c.size >= 0) {
      FILE* f = fopen(c.file.c_str(), "w");
      ASSERT_NE(f, nullptr);
      fclose(f);
      ASSERT_EQ(truncate(c.file.c_str(), c.size), 0);
    }
    EXPECT_EQ(Run({"--json", "J", "--config", c.file}), 1) << c.file;
    EXPECT_EQ(m_Err, "error: can not read config file: " + c.file + ": " + c.reason + "\n");
    EXPECT_EQ(g_Ran, std::vector<std::string>{}) << c.file;
    if (c.size >= 0) unlink(c.file.c_str());
  }
}

TEST_F(Console, ConfigurationFileIsReadBeforeAnyTestIsQueued) {
  struct Case {
    const char* text;
    int rc;
    const char* err;
    std::vector<std::string> ran;
  } cases[] = {
      {"# comment\n\n[section]\n  # indented\n", 0, "", {"json:J"}},
      {"json=request.json\n", 1, "error: unrecognised option 'json'\n", {}},
      {"garbage\n", 1, "error: the options configuration file contains an invalid line 'garbage'\n",
       {}},
  };
  const std::string path = "/tmp/hx420-console-" + std::to_string(getpid()) + ".ini";
  for (const Case& c : cases) {
    g_Ran.clear();
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(c.text, f);
    fclose(f);
    EXPECT_EQ(Run({"--json", "J", "-c", path}), c.rc) << c.text;
    EXPECT_EQ(m_Err, c.err);
    EXPECT_EQ(g_Ran, c.ran) << c.text;
  }
  unlink(path.c_str());
}

TEST_F(Console, RegisterQueuesByExactKeyAndCallRunsTheQueueInOrder) {
  Registry registry;
  registry.Call();  // an empty queue does nothing
  registry.Register("multi", "m");  // reachable through the registry only
  registry.Register("json", "a");
  registry.Register("json", "b");  // no duplicate check
  EXPECT_TRUE(g_Ran.empty());
  registry.Call();
  EXPECT_EQ(g_Ran, (std::vector<std::string>{"multi:m", "json:a", "json:b"}));
  registry.Call();  // the queue is kept
  EXPECT_EQ(g_Ran.size(), 6u);

  for (const char* key : {"JSON", "Json", "json ", "", "%s%s%n"}) {
    try {
      registry.Register(key, "x");
      ADD_FAILURE() << key;
    } catch (const ostrel::C_MsgException& e) {
      EXPECT_EQ(e.err(), 5);
      EXPECT_EQ(std::string(e.what()).rfind(std::string("No test function with that key: ") + key +
                                                " test-registry.cpp:",
                                            0),
                0u)
          << e.what();
    }
  }
  EXPECT_EQ(registry.m_Tests.size(), 3u);
}

TEST_F(Console, CallStopsAtTheFirstTestThatThrows) {
  Registry registry;
  registry.Register("json", "1");
  registry.Register("mount", "2");
  registry.Register("time", "3");
  g_Throws = "mount";
  EXPECT_THROW(registry.Call(), ostrel::C_MsgException);
  EXPECT_EQ(g_Ran, (std::vector<std::string>{"json:1", "mount:2"}));
}

TEST_F(Console, EmptyTestFunctionIsReportedAsAStandardError) {
  C_TestRegistryHx420::m_MapStaticStrArg["format"] = boost::function<void(std::string)>();
  EXPECT_EQ(Run({"--format", "F", "--json", "J"}), 1);
  EXPECT_TRUE(g_Ran.empty());
  EXPECT_EQ(m_Err.rfind("error: ", 0), 0u) << m_Err;
}

TEST_F(Console, TestsWithoutArgumentAreNeverFound) {
  C_CLI cli;
  try {
    cli.CallTests({"json"});
    FAIL();
  } catch (const ostrel::C_MsgException& e) {
    EXPECT_EQ(e.err(), 5);
    EXPECT_EQ(std::string(e.what()).rfind("No test function with that key: json ", 0), 0u);
  }
}

}  // namespace
