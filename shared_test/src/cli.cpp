#include "shared_test/src/cli.h"

#include <iostream>
#include <sstream>

#include <boost/bind/bind.hpp>

#include "shared/exceptions.h"
#include "shared/input-file.h"
#include "shared_test/src/option-error.h"

namespace po = boost::program_options;

namespace ostrel {

namespace {
using boost::placeholders::_1;

const unsigned kLineLength = po::options_description::m_default_line_length;

// The test options: long name (the registry key), name string, description.
struct S_TestOption {
  const char* key;
  const char* names;
  const char* description;
};
const S_TestOption kTestOptions[] = {
    {"json", "json,j", "call json test"},
    {"json-fm", "json-fm", "call json filemanagement test"},
    {"mount", "mount,m", "test mount/umount/remount"},
    {"time", "time,t", "test date/time"},
    {"format", "format,f", "test format"},
    {"parse-log", "parse-log", "test parse-log"},
    {"daemon-comm", "daemon-comm,d", "test daemon-comm"},
    {"lang", "lang,l", "test language"},
};
}  // namespace

C_CLI::C_CLI()
    : m_OptionsGeneric("Generic options", kLineLength, kLineLength / 2),
      m_OptionsConfig("Configuration", kLineLength, kLineLength / 2),
      m_OptionsHidden("Hidden options", kLineLength, kLineLength / 2),
      m_Verbose(0) {
  FillOptionsGeneric();
  FillOptionsConfig();
}

void C_CLI::FillOptionsGeneric() {
  m_OptionsGeneric.add_options()
      ("help,h", "produce help message")
      ("verbose,v", po::value<int>(&m_Verbose)->default_value(2), "set debug level")
      ("config,c",
       po::value<std::string>(&m_ConfigFile)->notifier(boost::bind(&C_CLI::ReadConfigFile, this, _1)),
       "name of a file of a configuration.");
  for (const S_TestOption& option : kTestOptions) {
    m_OptionsGeneric.add_options()(
        option.names,
        po::value<std::string>()->notifier(
            boost::bind(&C_CLI::TestRegister, this, std::string(option.key), _1)),
        option.description);
  }
}

void C_CLI::FillOptionsConfig() { m_OptionsConfig.add_options(); }

po::options_description C_CLI::OptionsCmdLine() const {
  po::options_description all;
  all.add(m_OptionsGeneric).add(m_OptionsConfig).add(m_OptionsHidden);
  return all;
}

po::options_description C_CLI::OptionsVisible() const {
  po::options_description visible;
  visible.add(m_OptionsGeneric).add(m_OptionsConfig);
  return visible;
}

po::options_description C_CLI::OptionsConfigFile() const {
  po::options_description file;
  file.add(m_OptionsConfig).add(m_OptionsHidden);
  return file;
}

int C_CLI::Accept(int argc, char** argv) {
  try {
    po::positional_options_description positional;
    positional.add("tests", 3);

    const po::options_description options = OptionsCmdLine();
    po::store(po::command_line_parser(argc, argv).options(options).positional(positional).run(),
              m_VarMap);

    if (m_VarMap.count("help")) {
      std::cout << OptionsVisible() << std::endl;
      return 0;
    }

    // The variables map visits the long names in byte-wise order: "config"
    // first, then the tests, whatever order the command line gave.
    po::notify(m_VarMap);
    m_TestRegistry.Call();
    return 0;
  } catch (const C_TestReported&) {  // written by the test itself
    return 1;
  } catch (const C_MsgException& e) {  // not a std::exception: it comes first
    std::cerr << "MsgException: code - " << e.err() << " text -  " << e.what() << std::endl;
  } catch (const std::exception& e) {
    // Never the option library's what() on the user's text (see ErrorText).
    std::cerr << "error: " << ErrorText(e) << std::endl;
  } catch (...) {
    std::cerr << "Exception of unknown type!" << std::endl;
  }
  return 1;
}

void C_CLI::ReadConfigFile(const std::string& file) {
  // A directory is reported like a missing file. A file larger than any
  // configuration (INPUT_SIZE_MAX), or one whose reading fails, ends the run.
  std::string text, refusal;
  switch (ReadInputFile(file, text, refusal)) {
    case E_InputFile::NoFile:
      std::cerr << "can not open config file: " << file << std::endl;
      return;
    case E_InputFile::Refused:
      throw C_Exception("can not read config file: " + file + ": " + refusal);
    case E_InputFile::Read:
      break;
  }
  std::istringstream in(text);
  po::store(po::parse_config_file(in, m_OptionsConfig, false), m_VarMap);
}

void C_CLI::TestRegister(std::string key, std::string value) {
  m_TestRegistry.Register(std::move(key), std::move(value));
}

void C_CLI::CallTests(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    C_TestRegistryHx420::T_Map::const_iterator it = C_TestRegistryHx420::m_MapStatic.find(key);
    if (it == C_TestRegistryHx420::m_MapStatic.end()) {
      THROW_MSGEXCPTN_STR(ERROR_TEST_NoFunction, "No test function with that key: " + key);
    }
    m_TestRegistry.m_Tests.push_back(it->second);
  }
}

}  // namespace ostrel
