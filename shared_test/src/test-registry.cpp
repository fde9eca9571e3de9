#include "shared_test/src/test-registry.h"

#include <boost/bind/bind.hpp>

#include "shared/exceptions.h"

namespace ostrel {

namespace {
using boost::placeholders::_1;
}

// One line per built test; a key missing here is refused like an unknown one.
// Keys: "json" TestJson, "json-fm" TestFileManagement, "mount" TestMount,
// "time" TestDateTime, "format" TestFormat, "multi" TestMultiIndex,
// "parse-log" telemetry::ParseLogFile, "daemon-comm" TestDaemonComm,
// "lang" TestLang. For example:
//   {"json", boost::bind(&C_TestRegistryHx420::TestJson, _1)},
C_TestRegistryHx420::T_MapStrArg C_TestRegistryHx420::m_MapStaticStrArg = {
    {"json", boost::bind(&C_TestRegistryHx420::TestJson, _1)},
    {"parse-log", boost::bind(&telemetry::ParseLogFile, _1)},
    {"multi", boost::bind(&TestMultiIndex, _1)},
    {"time", boost::bind(&C_TestRegistryHx420::TestDateTime, _1)},
    {"mount", boost::bind(&C_TestRegistryHx420::TestMount, _1)},
    {"format", boost::bind(&TestFormat, _1)},
    {"lang", boost::bind(&TestLang, _1)},
    {"daemon-comm", boost::bind(&TestDaemonComm, _1)},
    {"json-fm", boost::bind(&C_TestRegistryHx420::TestFileManagement, _1)},
};

C_TestRegistryHx420::T_Map C_TestRegistryHx420::m_MapStatic;

void C_TestRegistry::Call() {
  // By index: a test may not add to the queue, but nothing relies on that.
  for (size_t i = 0; i < m_Tests.size(); ++i) m_Tests[i]();
}

void C_TestRegistryHx420::Register(std::string key, std::string argument) {
  T_MapStrArg::const_iterator it = m_MapStaticStrArg.find(key);
  if (it == m_MapStaticStrArg.end()) {
    THROW_MSGEXCPTN_STR(ERROR_TEST_NoFunction, "No test function with that key: " + key);
  }
  m_Tests.push_back(boost::bind(it->second, argument));
}

}  // namespace ostrel
