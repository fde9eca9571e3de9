// The tests that read a JSON request file.
#include <fstream>
#include <ios>
#include <iterator>
#include <string>

// JsonCpp 1.9 marks its 0.6-style reader and writers deprecated; they are the
// interface these tests use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/json.h>

#include "shared/exceptions.h"
#include "shared/ostrel_error.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

// A file that cannot be opened or read (a directory opens, but its first read
// fails) reads as an empty document, which the reader refuses like any other
// text that is not JSON. The text is read here and handed over as a string,
// which the reader keeps: when it reads a stream itself, its error messages
// point into text it has already freed.
void C_TestRegistryHx420::ParseJson(Json::Value& root, std::string file) {
  std::string text;
  try {
    std::ifstream in(file.c_str());
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    text.clear();
  }
  Json::Reader reader;
  if (!reader.parse(text, root, false)) {
    THROW_MSGEXCPTN_STR(ERROR_JSON_Invalid,
                        "Error parsing file " + file + ": " + reader.getFormattedErrorMessages());
  }
}

}  // namespace ostrel

#pragma GCC diagnostic pop
