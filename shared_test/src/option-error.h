// Texts of the errors that end a run of the test console. The option
// library builds its error texts by replacing placeholders such as "%value%"
// or "%canonical_option%" until none is left; a user's text that holds one is
// replaced again and again, for ever. These functions never let the user's
// text reach that loop.
#ifndef HX420_SHARED_TEST_OPTION_ERROR_H
#define HX420_SHARED_TEST_OPTION_ERROR_H

#include <exception>
#include <string>

#include <boost/program_options/errors.hpp>

namespace ostrel {

// The error's text: what() itself, except for an option library error whose
// values hold a '%', whose text OptionErrorText builds.
std::string ErrorText(const std::exception& e);

// The option library's text of an error, built in one pass over its template:
// every placeholder is replaced once, and the values are inserted as they
// are. For values without a '%' it is the library's own text.
std::string OptionErrorText(const boost::program_options::error_with_option_name& e);

}  // namespace ostrel

#endif
