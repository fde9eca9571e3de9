// libFuzzer harness for the texts of option errors: the input, split at NUL
// bytes, is a command line (first byte even) or a configuration file (odd),
// parsed with options like the test console's; every option error's text is
// built, and for input without a '%' it must equal the library's own.
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/console/fuzz_option_error.cpp shared_test/src/option-error.cpp \
//     -lboost_program_options -o /tmp/fuzz_option_error
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "shared_test/src/option-error.h"

namespace po = boost::program_options;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool config = data[0] & 1;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  int verbose = 0;
  po::options_description options("Generic options");
  options.add_options()("help,h", "help")("verbose,v", po::value<int>(&verbose)->default_value(2), "level")(
      "config,c", po::value<std::string>(), "file")("json,j", po::value<std::string>(), "json")(
      "json-fm", po::value<std::string>(), "json-fm")("parse-log", po::value<std::string>(), "parse-log");
  po::options_description none("Configuration");
  po::variables_map map;
  try {
    if (config) {
      std::istringstream in(input);
      po::store(po::parse_config_file(in, none, false), map);
    } else {
      std::vector<std::string> args{"shared_test"};
      std::string::size_type at = 0;
      for (;;) {
        const std::string::size_type end = input.find('\0', at);
        args.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
      }
      std::vector<const char*> argv;
      for (const std::string& a : args) argv.push_back(a.c_str());
      po::positional_options_description positional;
      positional.add("tests", 3);
      po::store(po::command_line_parser(static_cast<int>(argv.size()), argv.data())
                    .options(options)
                    .positional(positional)
                    .run(),
                map);
    }
  } catch (const po::error_with_option_name& e) {
    const std::string text = ostrel::ErrorText(e);
    if (input.find('%') == std::string::npos && text != ostrel::OptionErrorText(e)) std::abort();
  } catch (const std::exception& e) {
    (void)ostrel::ErrorText(e);
  }
  return 0;
}
