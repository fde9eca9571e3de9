// The file-system helpers: files by extension, free space.
#include <gtest/gtest.h>

#include "shared/exceptions.h"
#include "shared/service/file-browser/filesystem-generic.h"
#include "tests/filemanagement/fm_tree.h"

namespace {

using ostrel::filemanagement::C_FilesystemGeneral;
using fmtest::C_TempTree;
namespace fs = boost::filesystem;

TEST(GetFiles, TakesTheExactExtensionAndFilesWithoutOneButNoDirectories) {
  C_TempTree t;
  for (const char* f : {"a.txt", "b.TXT", "README", "c.txt.gz", "d.txt"}) t.File(f);
  t.Dir("sub");
  t.File("sub/e.txt");
  t.Link("to-a", "a.txt");
  std::list<std::string> files = {"kept"};
  C_FilesystemGeneral::GetFiles(files, t.Root(), ".txt");
  EXPECT_EQ(files.front(), "kept");
  files.pop_front();
  files.sort();
  EXPECT_EQ(files, (std::list<std::string>{"README", "a.txt", "d.txt", "to-a"}));
}

TEST(GetFiles, AMissingPathIs6AndAFileIs8NamingTheAbsolutePath) {
  C_TempTree t;
  t.File("f%d");
  struct Case {
    fs::path dir;
    int err;
    std::string text;
  } cases[] = {{t / "none%s", 6, "No such file or directory: " + (t / "none%s").string()},
               {t / "f%d", 8, (t / "f%d").string() + " is not a directory"}};
  for (const Case& c : cases) {
    std::list<std::string> files;
    try {
      C_FilesystemGeneral::GetFiles(files, c.dir, ".txt");
      ADD_FAILURE() << c.dir;
    } catch (const ostrel::C_MsgException& e) {
      EXPECT_EQ(e.err(), c.err);
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(c.text + " filesystem-generic.cpp:", 0), 0u) << text;
    }
  }
}

TEST(Space, AvailableIsTheAvailableMemberOfTheFileSystemsSpace) {
  C_TempTree t;
  const fs::space_info info = C_FilesystemGeneral::SpaceInfo(t.Root());
  EXPECT_GT(info.capacity, 0u);
  EXPECT_LE(info.available, info.capacity);
  const boost::uintmax_t available = C_FilesystemGeneral::SpaceAvailable(t.Root());
  EXPECT_NEAR(double(available), double(info.available), 64.0 * 1024 * 1024);
  EXPECT_THROW(C_FilesystemGeneral::SpaceAvailable(t / "none"), fs::filesystem_error);
}

}  // namespace
