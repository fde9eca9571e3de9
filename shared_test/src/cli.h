// The command line of shared_test: one option per test, each queuing its
// test with the option's argument; the queue then runs, and every error of
// the run is reported in one place.
#ifndef HX420_SHARED_TEST_CLI_H
#define HX420_SHARED_TEST_CLI_H

#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "shared_test/src/test-registry.h"

namespace ostrel {

class C_CLI {
 public:
  C_CLI();
  virtual ~C_CLI() {}

  // Parses, queues and runs the tests. Returns 0 when the run succeeded (or
  // only printed the usage), 1 when an error was reported on standard error
  // or a test reported its failure on its own output (C_TestReported).
  int Accept(int argc, char** argv);

  void FillOptionsGeneric();
  void FillOptionsConfig();
  void FillOptionsHidden() {}
  void StoreOptions() {}

  boost::program_options::options_description OptionsCmdLine() const;
  boost::program_options::options_description OptionsVisible() const;
  boost::program_options::options_description OptionsConfigFile() const;

  // Notifier of "config": reads the configuration file.
  void ReadConfigFile(const std::string& file);
  // Notifier of each test option.
  void TestRegister(std::string key, std::string value);
  // Queues tests without argument by key.
  void CallTests(const std::vector<std::string>& keys);

 private:
  boost::program_options::options_description m_OptionsGeneric;
  boost::program_options::options_description m_OptionsConfig;
  boost::program_options::options_description m_OptionsHidden;
  boost::program_options::variables_map m_VarMap;
  int m_Verbose;
  std::string m_ConfigFile;
  C_TestRegistryHx420 m_TestRegistry;
};

}  // namespace ostrel

#endif
