// Texts of the option library's errors: the library's own for ordinary input,
// and the same texts, built without the library's substitution loop, for
// input that holds its placeholders (on which what() never returns).
#include <sstream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <gtest/gtest.h>

#include "shared_test/src/cli.h"
#include "shared_test/src/option-error.h"

namespace {

namespace po = boost::program_options;

struct S_Case {
  const char* source;  // "cmd" (arguments after the program name, split at '|') or "cfg" (a file's text)
  std::string input;
  std::string text;  // the expected text
};

// Parses the input as the console does; the error it raises, copied.
template <typename F>
void WithOptionError(const S_Case& c, F check) {
  ostrel::C_CLI cli;
  po::variables_map map;
  try {
    if (std::string(c.source) == "cmd") {
      std::vector<std::string> args{"shared_test"};
      std::stringstream split(c.input);
      for (std::string a; std::getline(split, a, '|');) args.push_back(a);
      std::vector<const char*> argv;
      for (const std::string& a : args) argv.push_back(a.c_str());
      po::positional_options_description positional;
      positional.add("tests", 3);
      po::store(po::command_line_parser(static_cast<int>(argv.size()), argv.data())
                    .options(cli.OptionsCmdLine())
                    .positional(positional)
                    .run(),
                map);
    } else {
      std::istringstream in(c.input);
      po::store(po::parse_config_file(in, cli.OptionsConfigFile(), false), map);
    }
  } catch (const po::error_with_option_name& e) {
    check(e);
    return;
  }
  ADD_FAILURE() << "no option error for " << c.input;
}

TEST(OptionErrorText, OrdinaryInputGivesTheLibrarysOwnText) {
  const S_Case cases[] = {
      {"cmd", "--json|a|--json|b", "option '--json' cannot be specified more than once"},
      {"cmd", "-j|a|--json|b", "option '--json' cannot be specified more than once"},
      {"cmd", "request.json", "unrecognised option 'request.json'"},
      {"cmd", "--js|a", "option '--js' is ambiguous and matches '--json', and '--json-fm'"},
      {"cmd", "--js=x", "option '--js=x' is ambiguous and matches '--json', and '--json-fm'"},
      {"cmd", "--multi", "unrecognised option '--multi'"},
      {"cmd", "-x", "unrecognised option '-x'"},
      {"cmd", "--json", "the required argument for option '--json' is missing"},
      {"cmd", "-v", "the required argument for option '--verbose' is missing"},
      {"cmd", "-v|two", "the argument ('two') for option '--verbose' is invalid"},
      {"cmd", "-vtwo", "the argument ('two') for option '--verbose' is invalid"},
      {"cmd", "--verbose=", "the argument for option '--verbose' should follow immediately after the equal sign"},
      {"cmd", "--help=1", "option '--help' does not take any arguments"},
      {"cfg", "json=/run/request.json\n", "unrecognised option 'json'"},
      {"cfg", "not a setting\n", "the options configuration file contains an invalid line 'not a setting'"},
  };
  for (const S_Case& c : cases) {
    WithOptionError(c, [&](const po::error_with_option_name& e) {
      EXPECT_EQ(e.what(), c.text) << c.input;
      EXPECT_EQ(ostrel::OptionErrorText(e), c.text) << c.input;
      EXPECT_EQ(ostrel::ErrorText(e), c.text) << c.input;
    });
  }
}

// Never calls what() here: on these inputs it does not return.
TEST(OptionErrorText, PlaceholdersInTheInputAreShownAsGiven) {
  const S_Case cases[] = {
      {"cmd", "-v%value%", "the argument ('%value%') for option '--verbose' is invalid"},
      {"cmd", "-v|%value%", "the argument ('%value%') for option '--verbose' is invalid"},
      {"cmd", "--x%canonical_option%", "unrecognised option '--x%canonical_option%'"},
      {"cmd", "--%prefix%%option%", "unrecognised option '--%prefix%%option%'"},
      {"cmd", "%original_token%", "unrecognised option '%original_token%'"},
      {"cmd", "--js=%canonical_option%",
       "option '--js=%canonical_option%' is ambiguous and matches '--json', and '--json-fm'"},
      {"cmd", "--verbose=%value%x", "the argument ('%value%x') for option '--verbose' is invalid"},
      {"cfg", "a%canonical_option%=1\n", "unrecognised option 'a%canonical_option%'"},
      {"cfg", "%invalid_line%\n", "the options configuration file contains an invalid line '%invalid_line%'"},
      {"cfg", "100%\n", "the options configuration file contains an invalid line '100%'"},
      // what() would end at the NUL byte: so does the text built.
      {"cfg", std::string("%x\0y\n", 5), "the options configuration file contains an invalid line '%x"},
  };
  for (const S_Case& c : cases) {
    WithOptionError(c, [&](const po::error_with_option_name& e) {
      EXPECT_EQ(ostrel::ErrorText(e), c.text) << c.input;
    });
  }
}

TEST(OptionErrorText, TemplateTextBesidePlaceholdersIsKept) {
  const po::error_with_option_name e("50% of '%canonical_option%', %unknown% %%prefix% 100%", "", "--x");
  EXPECT_EQ(e.what(), std::string("50% of '--x', %unknown% % 100%"));
  EXPECT_EQ(ostrel::OptionErrorText(e), e.what());
}

TEST(OptionErrorText, OtherErrorsKeepTheirText) {
  const po::too_many_positional_options_error positional;
  EXPECT_EQ(ostrel::ErrorText(positional), positional.what());
  const std::runtime_error plain("50% done %value%");
  EXPECT_EQ(ostrel::ErrorText(plain), "50% done %value%");
}

}  // namespace
