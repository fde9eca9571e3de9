// The "json-fm" test: a request file answered by the file manager in this
// process.
#include <iostream>

// JsonCpp 1.9 marks its 0.6-style writer deprecated; it is the form this
// test prints.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/json.h>

#include "shared/service/file-browser/file-browser-json.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

// The file manager comes first: what its device scan prints, and its errors,
// precede the request.
void C_TestRegistryHx420::TestFileManagement(std::string file) {
  filemanagement::C_FileManagerJson manager;
  Json::Value request;
  ParseJson(request, file);
  Json::StyledWriter writer;
  std::cout << "Request: " << std::endl << writer.write(request) << std::endl << std::endl;
  Json::Value answer;
  manager.ProcessRq(answer, request);
  std::cout << "Result: " << std::endl << writer.write(answer) << std::endl;
}

}  // namespace ostrel

#pragma GCC diagnostic pop
