// The built-in tests of shared_test: a table from key to test, and the queue
// of the tests a command line asked for.
#ifndef HX420_SHARED_TEST_TEST_REGISTRY_H
#define HX420_SHARED_TEST_TEST_REGISTRY_H

#include <exception>
#include <map>
#include <string>
#include <vector>

#include <boost/function.hpp>

namespace Json {
class Value;
}

namespace ostrel {

class C_CLI;

// Error number of a key that names no test.
const int ERROR_TEST_NoFunction = 5;

// Thrown by a test that has written its failure on its own output already:
// the run ends there with status 1, and nothing more is written.
class C_TestReported : public std::exception {
 public:
  const char* what() const noexcept override { return "the test has reported its failure"; }
};

// The queue: tests bound to their argument, run in the order of queueing.
class C_TestRegistry {
 public:
  C_TestRegistry() {}
  virtual ~C_TestRegistry() {}

  // Runs the queue from first to last. Whatever a test throws passes through
  // and ends the run; an empty entry throws boost::bad_function_call. The
  // queue is left as it is.
  void Call();

 protected:
  std::vector<boost::function<void()>> m_Tests;

  friend class C_CLI;  // CallTests queues from the table without argument
};

class C_TestRegistryHx420 : public C_TestRegistry {
 public:
  typedef std::map<std::string, boost::function<void(std::string)>> T_MapStrArg;
  typedef std::map<std::string, boost::function<void()>> T_Map;

  virtual ~C_TestRegistryHx420() {}

  // Queues the test of the key with the argument. A key the table does not
  // hold (keys compare byte-wise) throws C_MsgException ERROR_TEST_NoFunction.
  // A key queued twice runs twice.
  void Register(std::string key, std::string argument);

  // Tests that take one text argument, by key; filled before main runs.
  static T_MapStrArg m_MapStaticStrArg;
  // Tests without argument; empty.
  static T_Map m_MapStatic;

  // The tests of this class; each is in the table once its source is built.
  static void ParseJson(Json::Value& root, std::string file);
  static void TestJson(std::string file);
  static void TestFileManagement(std::string file);
  static void TestDateTime(std::string file);
  static void TestMount(std::string file);
};

// Tests that live elsewhere; each is in the table once its source is built.
void TestFormat(std::string argument);
void TestMultiIndex(std::string argument);
void TestDaemonComm(std::string argument);
void TestLang(std::string argument);
namespace telemetry {
void ParseLogFile(const std::string& path);
}

}  // namespace ostrel

#endif
