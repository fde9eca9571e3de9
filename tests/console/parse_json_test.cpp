// Reading a JSON request file: a document, or error 0x701 naming the file and
// the reader's complaint.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "shared/exceptions.h"
#include "shared_test/src/test-registry.h"

namespace {

using ostrel::C_TestRegistryHx420;

struct ParseCase {
  const char* name;
  const char* content;  // nullptr: no file at all
  const char* error;    // nullptr: parses; else a part of the reader's message
};

class ParseJson : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseJson, ReadsADocumentOrThrowsErrorJsonInvalid) {
  const ParseCase& c = GetParam();
  char dir[] = "/tmp/hx420-parse-json-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // A name with format directives: it must enter the text as it is.
  const std::string file = std::string(dir) + "/req%s%n.json";
  if (c.content) std::ofstream(file) << c.content;

  Json::Value root;
  if (!c.error) {
    C_TestRegistryHx420::ParseJson(root, file);
    EXPECT_EQ(root["Action"].asString(), "Browse");
    EXPECT_EQ(root["LocationLeft"]["Path"].asString(), "/");
  } else {
    try {
      C_TestRegistryHx420::ParseJson(root, file);
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const ostrel::C_MsgException& e) {
      EXPECT_EQ(e.err(), 0x701);
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Error parsing file " + file + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      EXPECT_NE(text.find(" test-json.cpp:"), std::string::npos) << text;
    }
  }
  std::remove(file.c_str());
  rmdir(dir);
}

// A directory opens as a stream, but its first read fails: it is no document.
TEST(ParseJsonFile, DirectoryIsErrorJsonInvalid) {
  char dir[] = "/tmp/hx420-parse-json-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  Json::Value root;
  try {
    C_TestRegistryHx420::ParseJson(root, dir);
    ADD_FAILURE() << "no error";
  } catch (const ostrel::C_MsgException& e) {
    EXPECT_EQ(e.err(), 0x701);
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Error parsing file " + std::string(dir) + ": * Line 1, Column 1", 0), 0u)
        << text;
  }
  rmdir(dir);
}

const std::string kDeep = std::string(1100, '[') + std::string(1100, ']');

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJson,
    ::testing::Values(
        ParseCase{"Valid", "{ \"Action\": \"Browse\", \"LocationLeft\": { \"Path\": \"/\" } }",
                  nullptr},
        ParseCase{"SyntaxError", "{ \"Action\": \"Browse\",, }", "* Line 1, Column"},
        ParseCase{"Empty", "", "* Line 1, Column 1"},
        ParseCase{"Missing", nullptr, "* Line 1, Column 1"},
        // Deeper than the reader goes: it throws, and that is a refusal too.
        ParseCase{"NestedTooDeep", kDeep.c_str(), "Exceeded stackLimit in readValue()."}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

}  // namespace
