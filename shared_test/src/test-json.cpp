// The tests that read a JSON request file.
#include <errno.h>

#include <iostream>
#include <string>

// JsonCpp 1.9 marks its 0.6-style reader and writers deprecated; they are the
// interface these tests use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/json.h>

#include "shared/exceptions.h"
#include "shared/input-file.h"
#include "shared/ostrel_error.h"
#include "shared/service/socket-class.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

// A file that cannot be opened, and a directory, read as an empty document,
// which the reader refuses like any other text that is not JSON. A file
// larger than any request (INPUT_SIZE_MAX), or one whose reading fails, is
// refused with that reason in place of the reader's. The text is read here
// and handed over as a string, which the reader keeps: when it reads a
// stream itself, its error messages point into text it has already freed. A
// text nested deeper than the reader goes makes it throw instead of failing:
// that too is a text it refuses.
void C_TestRegistryHx420::ParseJson(Json::Value& root, std::string file) {
  std::string text, refusal;
  if (ReadInputFile(file, text, refusal) == E_InputFile::Refused) {
    THROW_MSGEXCPTN_STR(ERROR_JSON_Invalid, "Error parsing file " + file + ": " + refusal);
  }
  Json::Reader reader;
  std::string complaint;
  bool parsed = false;
  try {
    parsed = reader.parse(text, root, false);
    if (!parsed) complaint = reader.getFormattedErrorMessages();
  } catch (const Json::Exception& e) {
    complaint = e.what();
  }
  if (!parsed) {
    THROW_MSGEXCPTN_STR(ERROR_JSON_Invalid, "Error parsing file " + file + ": " + complaint);
  }
}

// Sends the request to the JSON request daemon as one framed string and
// prints what it answers. The results of the send and the receive are not
// looked at: a daemon that answers nothing prints as "null".
void C_TestRegistryHx420::TestJson(std::string file) {
  std::cout << "TestJson:" << std::endl << file << std::endl;
  C_SocketUnixClient client(SOCKET_PATH_XMLRQ, 0);

  Json::Value request;
  ParseJson(request, file);
  Json::StyledWriter writer;
  const std::string text = writer.write(request);
  std::cout << "Request: " << std::endl << text << std::endl << std::endl;

  client.Connect();
  client.Send(text, 0);
  std::string answerText;
  // Whatever else the receive meets leaves no answer, which prints as
  // "null"; an answer larger than any real one is an error.
  if (client.Recv(answerText, 0) < 0 && errno == EMSGSIZE) {
    THROW_EXCPTN("Answer larger than the limit of " INPUT_SIZE_MAX_TEXT " refused");
  }
  client.Disconnect();

  std::cout << "Answer: " << std::endl;
  Json::Value answer;
  Json::Reader reader;
  try {
    reader.parse(answerText, answer, true);
  } catch (const Json::Exception&) {
    answer = Json::Value();  // nested deeper than the reader goes: nothing read
  }
  std::cout << writer.write(answer) << std::endl;
}

}  // namespace ostrel

#pragma GCC diagnostic pop
