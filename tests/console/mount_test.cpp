// The "mount" test's request: what mount(2) would be given, and the errors
// that come before any mount. Real mounts are tried in the sandbox
// (test_mount.py).
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Boost's JSON reader still includes the old bind header, which prints a note
// on its global placeholders in every build unless they are asked for.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include "shared/exceptions.h"
#include "shared_test/src/mount.h"
#include "shared_test/src/test-registry.h"

namespace {

using ostrel::update::C_Mount;
using ostrel::update::T_MountRequest;

boost::property_tree::ptree Tree(const std::string& json) {
  boost::property_tree::ptree tree;
  std::istringstream in(json);
  boost::property_tree::read_json(in, tree);
  return tree;
}

struct FlagCase {
  const char* name;
  const char* request;
  unsigned long flags;
};

class MountFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(MountFlags, ReadOnlyForRw0RemountForMount3) {
  const T_MountRequest r = C_Mount::Request(Tree(GetParam().request));
  EXPECT_EQ(r.Flags, GetParam().flags);
  EXPECT_EQ(r.Device, "/dev/loop7");
  EXPECT_EQ(r.Point, "/media/card");
  EXPECT_EQ(r.FsType, "ext2");
}

#define REQ(mount, rw) \
  "{\"mount\":" mount ",\"dev\":\"/dev/loop7\",\"point\":\"/media/card\",\"fs\":\"ext2\",\"rw\":" rw "}"

INSTANTIATE_TEST_SUITE_P(
    Cases, MountFlags,
    ::testing::Values(FlagCase{"PlainReadWrite", REQ("1", "1"), 0},
                      FlagCase{"PlainReadOnly", REQ("1", "0"), MS_RDONLY},
                      FlagCase{"RemountReadOnly", REQ("3", "0"), MS_RDONLY | MS_REMOUNT},
                      FlagCase{"RemountReadWrite", REQ("3", "2"), MS_REMOUNT},
                      FlagCase{"DigitsAsText", REQ("\"3\"", "\"0\""), MS_RDONLY | MS_REMOUNT},
                      FlagCase{"AnyOtherKindMounts", REQ("4", "1"), 0},
                      FlagCase{"NegativeRwIsReadWrite", REQ("-3", "-1"), 0}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST(MountRequest, MissingOrUnconvertibleMemberIsTheTreeError) {
  const struct {
    const char* request;
    const char* error;
  } cases[] = {
      {R"({"mount":1,"dev":"tmpfs","point":"/run/m","rw":1})", "No such node (fs)"},
      {R"({"dev":"tmpfs","point":"/run/m","fs":"tmpfs","rw":1})", "No such node (mount)"},
      {R"({"mount":1,"dev":"tmpfs","point":"/run/m","fs":"tmpfs"})", "No such node (rw)"},
      {R"({"mount":"one","dev":"tmpfs","point":"/run/m","fs":"tmpfs","rw":1})",
       "conversion of data to type"},
      {R"({"mount":1,"dev":"tmpfs","point":"/run/m","fs":"tmpfs","rw":1.5})",
       "conversion of data to type"},
      {"[1, 2]", "No such node (mount)"},
  };
  for (const auto& c : cases) {
    try {
      C_Mount::Request(Tree(c.request));
      ADD_FAILURE() << "no error for " << c.request;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << c.request << ": " << e.what();
    }
  }
}

// These fail before mount(2) would be called, so they are safe outside the
// sandbox.
TEST(MountFile, MissingOrNotJsonIsErrorJsonInvalidNamingTheFile) {
  char dir[] = "/tmp/hx420-mount-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string bad = std::string(dir) + "/mount%s%n.json";
  struct Cleanup {
    std::string file, dir;
    std::vector<std::string> more;
    ~Cleanup() {
      std::remove(file.c_str());
      for (const std::string& f : more) std::remove(f.c_str());
      rmdir(dir.c_str());
    }
  } cleanup{bad, dir, {}};
  std::ofstream(bad) << "{\"mount\": 1,";
  const std::string missing = std::string(dir) + "/missing.json";
  // Nested deep enough to overflow the stack of a reader that descends once
  // per bracket: refused before it is read.
  const std::string deep = std::string(dir) + "/deep.json";
  cleanup.more.push_back(deep);
  std::ofstream(deep) << "{\"mount\": " << std::string(200000, '[') << std::string(200000, ']')
                      << "}";
  for (const std::string& file : {bad, missing, std::string(dir), deep}) {
    try {
      ostrel::C_TestRegistryHx420::TestMount(file);
      ADD_FAILURE() << "no error for " << file;
    } catch (const ostrel::C_MsgException& e) {
      EXPECT_EQ(e.err(), 0x701);
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Error parsing " + file + " test-mount.cpp:", 0), 0u) << text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << file << ": " << e.what();
    }
  }
}

// Brackets inside strings are text, not nesting: such a request is read and
// reaches the member check (it has no "fs", so nothing is mounted).
TEST(MountFile, BracketsInsideStringsAreNoNesting) {
  char dir[] = "/tmp/hx420-mount-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/brackets.json";
  // An escaped quote first: the string goes on after it.
  std::ofstream(file) << "{\"mount\": 1, \"dev\": \"\\\"" << std::string(5000, '[')
                      << "\", \"point\": \"/run/m\", \"rw\": 1}";
  try {
    ostrel::C_TestRegistryHx420::TestMount(file);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("No such node (fs)"), std::string::npos) << e.what();
  } catch (const ostrel::C_MsgException& e) {
    ADD_FAILURE() << e.what();
  }
  std::remove(file.c_str());
  rmdir(dir);
}

}  // namespace
