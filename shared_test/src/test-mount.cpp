// The "mount" test.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <locale>
#include <sstream>
#include <string>

// Boost's JSON reader still includes the old bind header, which prints a note
// on its global placeholders in every build unless they are asked for.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>

#include "shared/exceptions.h"
#include "shared/input-file.h"
#include "shared/ostrel_error.h"
#include "shared_test/src/mount.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

namespace {

// The tree library's JSON reader descends once per array or object it
// opens, on the stack: a text nested deeper than this is refused before it
// is read, so that a request file cannot overflow the stack.
const std::size_t kMountRequestDepthMax = 1000;

// True when the arrays and objects of a JSON text nest deeper than `limit`;
// brackets inside strings do not count.
bool NestsDeeperThan(const std::string& text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

namespace update {

// Whatever stops the reader (a file that cannot be opened or read, such as a
// directory, text that is not JSON, or nesting too deep to read) is error
// 0x701 naming the file; the reader's own complaint is not passed on. A file
// larger than any request (INPUT_SIZE_MAX), or one whose reading fails, is
// refused with that reason after the name.
boost::property_tree::ptree ReadMountRequest(const std::string& file) {
  boost::property_tree::ptree request;
  std::string text, refusal;
  if (ReadInputFile(file, text, refusal) == E_InputFile::Refused) {
    THROW_MSGEXCPTN_STR(ERROR_JSON_Invalid, "Error parsing " + file + ": " + refusal);
  }
  try {
    if (NestsDeeperThan(text, kMountRequestDepthMax)) throw std::length_error("too deep");
    std::istringstream stream(text);
    stream.imbue(std::locale());
    boost::property_tree::read_json(stream, request);
  } catch (const std::exception&) {
    THROW_MSGEXCPTN_STR(ERROR_JSON_Invalid, "Error parsing " + file);
  }
  return request;
}

}  // namespace update

void C_TestRegistryHx420::TestMount(std::string file) {
  update::C_Mount mounter;
  const boost::property_tree::ptree request = update::ReadMountRequest(file);
  mounter.Mount(request);
}

}  // namespace ostrel
