// The tests that read a JSON request file.
#include <fstream>

// JsonCpp 1.9 marks its 0.6-style reader and writers deprecated; they are the
// interface these tests use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/json.h>

#include "shared/exceptions.h"
#include "shared/ostrel_error.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

// A file that cannot be opened reads as an empty document, which the reader
// refuses like any other text that is not JSON.
void C_TestRegistryHx420::ParseJson(Json::Value& root, std::string file) {
  std::ifstream in(file.c_str());
  Json::Reader reader;
  if (!reader.parse(in, root, false)) {
    THROW_MSGEXCPTN_STR(ERROR_JSON_Invalid,
                        "Error parsing file " + file + ": " + reader.getFormattedErrorMessages());
  }
}

}  // namespace ostrel

#pragma GCC diagnostic pop
