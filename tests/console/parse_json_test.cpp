// Reading a JSON request file: a document, or error 0x701 naming the file and
// the reader's complaint.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <json/json.h>

#include "shared/exceptions.h"
#include "shared_test/src/test-registry.h"

namespace {

using ostrel::C_TestRegistryHx420;

bool Matches(const std::string& text, const std::string& regex) {
  return ::testing::internal::RE::FullMatch(text, regex);
}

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

// What a request file may hold is bounded (16 MiB): a larger one is refused
// with that reason, read no further than the bound, whether its size is known
// (a sparse file) or not (a pipe); so is one whose reading fails.
TEST(ParseJsonFile, LargerThanAnyRequestOrUnreadableIsErrorJsonInvalid) {
  char dir[] = "/tmp/hx420-parse-json-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string valid = "{ \"Action\": \"Browse\", \"LocationLeft\": { \"Path\": \"/\" } }";
  const long kBound = 16l << 20;
  const char* const kTooLarge = "larger than the limit of 16 MiB";
  struct Case {
    const char* what;
    std::string file;
    long size;          // a sparse file of the valid request and zero bytes; -1 as it is
    bool fifo;          // a pipe through which the file's bytes come, size of them
    const char* error;  // nullptr: read, and parsed (the reader stops at a zero byte)
  } cases[] = {
      {"sparse file one byte above", std::string(dir) + "/above.json", kBound + 1, false, kTooLarge},
      {"sparse file of the bound", std::string(dir) + "/bound.json", kBound, false, nullptr},
      {"pipe one byte above", std::string(dir) + "/above.fifo", kBound + 1, true, kTooLarge},
      {"pipe of the bound", std::string(dir) + "/bound.fifo", kBound, true, nullptr},
      {"read failure", "/proc/self/mem", -1, false, "read error: Input/output error"},
  };
  for (const Case& c : cases) {
    std::thread writer;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(c.file.c_str(), 0600), 0);
      writer = std::thread([&c, &valid] {
        const int fd = open(c.file.c_str(), O_WRONLY);
        std::string bytes = valid;
        bytes.resize(static_cast<size_t>(c.size));
        for (size_t done = 0; fd >= 0 && done < bytes.size();) {
          const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        if (fd >= 0) close(fd);
      });
    } else if (c.size >= 0) {
      std::ofstream(c.file) << valid;
      ASSERT_EQ(truncate(c.file.c_str(), c.size), 0);
    }
    Json::Value root;
    try {
      C_TestRegistryHx420::ParseJson(root, c.file);
      EXPECT_EQ(c.error, nullptr) << c.what;
      EXPECT_EQ(root["LocationLeft"]["Path"].asString(), "/") << c.what;
    } catch (const ostrel::C_MsgException& e) {
      EXPECT_EQ(e.err(), 0x701) << c.what;
      EXPECT_TRUE(c.error != nullptr && Matches(e.what(), "Error parsing file " + c.file + ": " +
                                                              c.error + " test-json\\.cpp:[0-9]+"))
          << c.what << ": " << e.what();
    }
    if (writer.joinable()) writer.join();
    if (c.size >= 0) unlink(c.file.c_str());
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
