// The "mount" test.
#include <exception>
#include <locale>

#include <boost/property_tree/json_parser.hpp>

#include "shared/exceptions.h"
#include "shared/ostrel_error.h"
#include "shared_test/src/mount.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

// Whatever stops the reader (a file that cannot be opened or read, such as a
// directory, or text that is not JSON) is error 0x701 naming the file; the
// reader's own complaint is not passed on.
void C_TestRegistryHx420::TestMount(std::string file) {
  update::C_Mount mounter;
  boost::property_tree::ptree request;
  try {
    boost::property_tree::read_json(file, request, std::locale());
  } catch (const std::exception&) {
    THROW_MSGEXCPTN_STR(ERROR_JSON_Invalid, "Error parsing " + file);
  }
  mounter.Mount(request);
}

}  // namespace ostrel
