// The file browser's path rules and the file manager's operations on real
// temporary trees.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>

#include "shared/exceptions.h"
#include "shared/service/file-browser/file-browser.h"
#include "tests/filemanagement/fm_tree.h"

namespace {

using namespace ostrel::filemanagement;
using fmtest::C_TempTree;
using fmtest::HasTrailer;
namespace fs = boost::filesystem;

// Runs f and returns the file manager's error it throws; fails when it
// throws none.
template <class F>
C_ExceptionFileBrowser Refused(F f) {
  try {
    f();
  } catch (const C_ExceptionFileBrowser& e) {
    return e;
  }
  ADD_FAILURE() << "no file-manager error";
  return C_ExceptionFileBrowser(E_ERRORS(0), std::string());
}

struct BuildCase {
  const char* p;
  unsigned long flags;
  const char* built;
};

TEST(BuildPath, AbsoluteBelowTheRootRelativeBelowTheCurrentNothingNormalised) {
  const BuildCase cases[] = {
      {"/a.txt", 0, "/media/usb0/a.txt"},
      {"a.txt", 0, "/media/usb0/music/a.txt"},
      {"/a.txt", FBFLAG_AbsoluteAsIs, "/a.txt"},
      {"a.txt", FBFLAG_AbsoluteAsIs, "/media/usb0/music/a.txt"},
      {"/", 0, "/media/usb0/"},
      {"", 0, "/media/usb0/music"},
      {"/../etc", 0, "/media/usb0/../etc"},
      {"../x", FBFLAG_CopyAbsoluteAsIs, "/media/usb0/music/../x"},
  };
  const C_FileBrowser side("/media/usb0", "/media/usb0/music");
  for (const BuildCase& c : cases) {
    EXPECT_EQ(side.BuildPath(c.p, c.flags).string(), c.built) << c.p << " " << c.flags;
  }
}

TEST(BuildPath, MustExistNamesAnAbsolutePathAsGivenAndARelativeOneAsBuilt) {
  C_TempTree t;
  t.File("c/here");
  t.Link("c/dangling", "nowhere");
  const C_FileBrowser side(t.Root(), t / "c");
  EXPECT_EQ(side.BuildPath("/c/here", FBFLAG_MustExist), t / "c/here");
  EXPECT_EQ(side.BuildPath("here", FBFLAG_MustExist), t / "c/here");

  C_ExceptionFileBrowser e = Refused([&] { side.BuildPath("/x", FBFLAG_MustExist); });
  EXPECT_EQ(e.Code(), ERROR_FB_NoSuchFile);
  EXPECT_TRUE(HasTrailer(e.what(), "No such file or directory: /x.", "file-browser.cpp"))
      << e.what();
  e = Refused([&] { side.BuildPath("x", FBFLAG_MustExist); });
  EXPECT_TRUE(HasTrailer(e.what(), "No such file or directory: " + (t / "c/x").string() + ".",
                         "file-browser.cpp"))
      << e.what();
  // Links are followed: a dangling one does not exist.
  EXPECT_EQ(Refused([&] { side.BuildPath("dangling", FBFLAG_MustExist); }).Code(),
            ERROR_FB_NoSuchFile);
}

TEST(ExceptionFileBrowser, PathsEnterTheTextAsTheyAreAndLongTextsAreCut) {
  C_TempTree t;
  const C_FileBrowser side(t.Root(), t.Root());
  C_ExceptionFileBrowser e = Refused([&] { side.BuildPath("/%s%n%d", FBFLAG_MustExist); });
  EXPECT_TRUE(HasTrailer(e.what(), "No such file or directory: /%s%n%d.", "file-browser.cpp"))
      << e.what();
  std::string longName;
  while (longName.size() < 300) longName += "a-directory/";
  e = Refused([&] { side.BuildPath("/" + longName, FBFLAG_MustExist); });
  EXPECT_EQ(std::string(e.what()), ("No such file or directory: /" + longName).substr(0, 255));
  EXPECT_STREQ(C_ExceptionFileBrowser(ERROR_FB_NoDevice, "%s %d", "x", 7).what(), "x 7");
}

TEST(FileManagerSides, RelativePathsAreTakenAgainstTheWorkingDirectory) {
  C_TempTree t;
  const fs::path was = fs::current_path();
  fs::current_path(t.Root());
  C_FileManager fm("left", "right");
  fs::current_path(was);
  EXPECT_EQ(fm.Browser(FMSIDE_Left).m_Root, t / "left");
  EXPECT_EQ(fm.Browser(FMSIDE_Left).m_Current, t / "left");
  EXPECT_EQ(fm.Browser(FMSIDE_Right).m_Root, t / "right");
  EXPECT_EQ(fm.Browser(FMSIDE_Right).m_Current, t / "right");
}

class FileManager : public ::testing::Test {
 protected:
  FileManager() : m_Fm(t / "left", t / "right") {}
  static fs::path Made(const C_TempTree& tree) {
    tree.Dir("left");
    tree.Dir("right");
    return tree.Root();
  }
  C_TempTree t;
  fs::path m_Made = Made(t);
  C_FileManager m_Fm;
};

TEST_F(FileManager, GotoMovesTheCurrentDirectoryOnlyToADirectory) {
  t.Dir("left/music");
  t.File("left/a.txt");
  EXPECT_EQ(m_Fm.Goto("/music", FMSIDE_Left, FBFLAG_MustExist), t / "left/music");
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Current, t / "left/music");
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Root, t / "left");
  EXPECT_EQ(m_Fm.BuildPath("x", FMSIDE_Left, 0), t / "left/music/x");

  const C_ExceptionFileBrowser e = Refused([&] { m_Fm.Goto("/a.txt", FMSIDE_Left, 0); });
  EXPECT_EQ(e.Code(), ERROR_FB_NotADirectory);
  EXPECT_TRUE(HasTrailer(e.what(), (t / "left/a.txt").string() + " is not a directory.",
                         "file-browser.cpp"))
      << e.what();
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Current, t / "left/music");
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Right).m_Current, t / "right");
}

TEST_F(FileManager, MkDirMakesParentsOnlyWhenAskedAndAcceptsAnExistingDirectory) {
  EXPECT_THROW(m_Fm.MkDir("/a/b/c", FMSIDE_Right, 0), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(t / "right/a"));
  EXPECT_EQ(m_Fm.MkDir("/a/b/c", FMSIDE_Right, FBFLAG_CreateParents), t / "right/a/b/c");
  EXPECT_TRUE(fs::is_directory(t / "right/a/b/c"));
  EXPECT_NO_THROW(m_Fm.MkDir("/a/b", FMSIDE_Right, 0));
  EXPECT_EQ(Refused([&] { m_Fm.MkDir("/new", FMSIDE_Right, FBFLAG_MustExist); }).Code(),
            ERROR_FB_NoSuchFile);
}

TEST_F(FileManager, RemoveTakesTheWholeTreeAndADanglingLinkButNotAMissingPath) {
  t.File("left/d/e/f");
  t.Link("left/dangling", "nowhere");
  t.File("left/kept");
  t.Link("left/d/to-kept", "../kept");
  EXPECT_EQ(m_Fm.Remove("/d", FMSIDE_Left, 0), t / "left/d");
  EXPECT_FALSE(fs::exists(t / "left/d"));
  EXPECT_TRUE(fs::exists(t / "left/kept"));  // a link inside goes, not its target
  m_Fm.Remove("dangling", FMSIDE_Left, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "left/dangling")));
  const C_ExceptionFileBrowser e = Refused([&] { m_Fm.Remove("/d", FMSIDE_Left, 0); });
  EXPECT_EQ(e.Code(), ERROR_FB_NoSuchFile);
  EXPECT_TRUE(HasTrailer(e.what(), "No such file or directory: /d.", "file-browser.cpp"));
}

TEST_F(FileManager, MoveRenamesAcrossSidesAndReplacesAFileWhateverTheFlags) {
  t.File("right/old", "moved");
  t.File("left/taken", "replaced");
  const auto done = m_Fm.Move("/new", FMSIDE_Left, "/old", FMSIDE_Right, 0);
  EXPECT_EQ(done.first, t / "right/old");
  EXPECT_EQ(done.second, t / "left/new");
  EXPECT_EQ(t.Read("left/new"), "moved");

  m_Fm.Move("/taken", FMSIDE_Left, "/new", FMSIDE_Left, 0);
  EXPECT_EQ(t.Read("left/taken"), "moved");
  EXPECT_EQ(Refused([&] { m_Fm.Move("/x", FMSIDE_Left, "/old", FMSIDE_Right, 0); }).Code(),
            ERROR_FB_NoSuchFile);
  EXPECT_FALSE(fs::exists(t / "left/x"));

  t.Link("right/dangling", "nowhere");
  m_Fm.Move("/moved-link", FMSIDE_Left, "/dangling", FMSIDE_Right, 0);
  EXPECT_EQ(fs::read_symlink(t / "left/moved-link"), "nowhere");
}

TEST_F(FileManager, CopyKeepsTheNameInTheDestinationDirectoryAndOverwritesOnlyWhenAsked) {
  t.File("left/s/file.txt", "one");
  t.Dir("right/d");
  const auto done = m_Fm.Copy("/d", FMSIDE_Right, "/s/file.txt", FMSIDE_Left, 0);
  EXPECT_EQ(done.first, t / "left/s/file.txt");
  EXPECT_EQ(done.second, t / "right/d/file.txt");
  EXPECT_EQ(t.Read("right/d/file.txt"), "one");

  t.File("left/s/file.txt", "two");
  EXPECT_THROW(m_Fm.Copy("/d", FMSIDE_Right, "/s/file.txt", FMSIDE_Left, 0), fs::filesystem_error);
  EXPECT_EQ(t.Read("right/d/file.txt"), "one");
  m_Fm.Copy("/d", FMSIDE_Right, "/s/file.txt", FMSIDE_Left, FBFLAG_Overwrite);
  EXPECT_EQ(t.Read("right/d/file.txt"), "two");

  // Both paths must exist; the destination is a directory to copy into.
  EXPECT_EQ(Refused([&] { m_Fm.Copy("/none", FMSIDE_Right, "/s", FMSIDE_Left, 0); }).Code(),
            ERROR_FB_NoSuchFile);
  EXPECT_EQ(Refused([&] { m_Fm.Copy("/d", FMSIDE_Right, "/none", FMSIDE_Left, 0); }).Code(),
            ERROR_FB_NoSuchFile);
  // With FBFLAG_CopyAbsoluteAsIs the absolute paths are used as they are.
  const auto asIs = m_Fm.Copy((t / "right/d").string(), FMSIDE_Right,
                              (t / "left/s").string(), FMSIDE_Left, FBFLAG_CopyAbsoluteAsIs);
  EXPECT_EQ(asIs.second, t / "right/d/s");
  EXPECT_EQ(t.Read("right/d/s/file.txt"), "two");
}

TEST_F(FileManager, CopyOfATreeFollowsDirectoryLinksCopiesOtherLinksAndSkipsFifos) {
  t.File("left/docs/a.txt", "a");
  t.File("left/docs/sub/b.txt", "b");
  t.Dir("left/elsewhere");
  t.File("left/elsewhere/c.txt", "c");
  t.Link("left/docs/to-elsewhere", "../elsewhere");
  t.Link("left/docs/to-a", "a.txt");
  t.Link("left/docs/dangling", "nowhere");
  t.Fifo("left/docs/fifo");
  t.Dir("right/backup");
  m_Fm.Copy("/backup", FMSIDE_Right, "/docs", FMSIDE_Left, 0);
  EXPECT_EQ(t.Read("right/backup/docs/sub/b.txt"), "b");
  EXPECT_EQ(t.Read("right/backup/docs/to-elsewhere/c.txt"), "c");
  EXPECT_FALSE(fs::is_symlink(t / "right/backup/docs/to-elsewhere"));
  EXPECT_EQ(fs::read_symlink(t / "right/backup/docs/to-a"), "a.txt");
  EXPECT_EQ(fs::read_symlink(t / "right/backup/docs/dangling"), "nowhere");
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "right/backup/docs/fifo")));
}

TEST_F(FileManager, ACopiedLinkReplacesAnExistingFileOnlyWithOverwrite) {
  t.File("left/docs/a.txt", "a");
  t.Link("left/docs/to-a", "a.txt");
  t.File("right/docs/to-a", "in the way");
  t.Link("right/docs/dangling", "elsewhere");
  t.Link("left/docs/dangling", "nowhere");
  const C_ExceptionFileBrowser e =
      Refused([&] { m_Fm.CopyRecursive(t / "right/docs", t / "left/docs", 0); });
  EXPECT_EQ(e.Code(), ERROR_FB_SymLinkExists);
  const std::string target = (t / "right/docs/").string();
  const std::string text = e.what();
  EXPECT_TRUE(HasTrailer(text, target + "to-a sym-link exists.", "file-browser.cpp") ||
              HasTrailer(text, target + "dangling sym-link exists.", "file-browser.cpp"))
      << text;
  m_Fm.CopyRecursive(t / "right/docs", t / "left/docs", FBFLAG_Overwrite);
  EXPECT_EQ(fs::read_symlink(t / "right/docs/to-a"), "a.txt");
  EXPECT_EQ(fs::read_symlink(t / "right/docs/dangling"), "nowhere");
}

TEST_F(FileManager, ACopyIntoItselfOrThroughALinkCycleIsRefusedAndLosesNothing) {
  t.File("left/docs/a.txt", "keep me");
  t.File("left/docs/sub/b.txt", "b");
  struct Case {
    const char* dst;
    const char* src;
    unsigned long flags;
  } cases[] = {
      {"/docs", "/docs", 0},                      // into itself
      {"/docs/sub", "/docs", 0},                  // below itself
      {"/docs/sub", "/docs", FBFLAG_Overwrite},
      {"/docs", "/docs/a.txt", FBFLAG_Overwrite},  // a file onto itself
      {"/", "/", 0},                              // the root into itself
  };
  for (const Case& c : cases) {
    const C_ExceptionFileBrowser e =
        Refused([&] { m_Fm.Copy(c.dst, FMSIDE_Left, c.src, FMSIDE_Left, c.flags); });
    EXPECT_EQ(e.Code(), ERROR_FB_CopyIntoItself) << c.dst << " " << c.src;
    EXPECT_EQ(std::string(e.what()).rfind("Cannot copy into itself: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(t.Read("left/docs/a.txt"), "keep me");
  EXPECT_FALSE(fs::exists(t / "left/docs/docs"));
  EXPECT_FALSE(fs::exists(t / "left/docs/sub/docs"));

  // Another name of the source in the way: a hard link, or a link to it.
  t.Dir("right/d");
  fs::create_hard_link(t / "left/docs/a.txt", t / "right/d/a.txt");
  EXPECT_EQ(Refused([&] {
              m_Fm.Copy("/d", FMSIDE_Right, "/docs/a.txt", FMSIDE_Left, FBFLAG_Overwrite);
            }).Code(),
            ERROR_FB_CopyIntoItself);
  EXPECT_EQ(t.Read("left/docs/a.txt"), "keep me");

  // A link back up the tree would be followed for ever.
  t.Link("left/docs/sub/up", "..");
  t.Dir("right/cycle");
  const C_ExceptionFileBrowser e =
      Refused([&] { m_Fm.Copy("/cycle", FMSIDE_Right, "/docs", FMSIDE_Left, 0); });
  EXPECT_EQ(e.Code(), ERROR_FB_CopyIntoItself);
  EXPECT_EQ(std::string(e.what()).rfind("Cannot copy a directory cycle: ", 0), 0u) << e.what();
  // A link inside the source to the destination would reach the copy itself.
  t.Link("right/src/to-dst", (t / "right/dst").string());
  t.File("right/dst/x", "x");
  EXPECT_EQ(Refused([&] { m_Fm.Copy("/dst", FMSIDE_Right, "/src", FMSIDE_Right, 0); }).Code(),
            ERROR_FB_CopyIntoItself);
}

TEST_F(FileManager, ACopyThatReachesARootThroughALinkDoesNotReplaceIt) {
  // The destination holds a link up to the directory above the right root;
  // the source holds, at that place, a link named like the root.
  t.Link("left/src/up/right", "anything");
  t.Link("left/dst/src/up", t.Root().string());
  const C_ExceptionFileBrowser e = Refused(
      [&] { m_Fm.Copy("/dst", FMSIDE_Left, "/src", FMSIDE_Left, FBFLAG_Overwrite); });
  EXPECT_EQ(e.Code(), 0x749);
  EXPECT_TRUE(HasTrailer(e.what(),
                         "Cannot remove, move or overwrite a protected directory: " +
                             (t / "left/dst/src/up/right").string() + ".",
                         "file-browser.cpp"))
      << e.what();
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(t / "right")));
}

TEST_F(FileManager, AFileOrLinkCopiedOntoItselfWithoutOverwriteMeetsItselfAsAnExistingTarget) {
  t.File("left/docs/a.txt", "keep me");
  t.Link("left/docs/to-a", "a.txt");
  // Nothing would be lost: the copy's own refusals answer, as for any
  // existing target.
  EXPECT_THROW(m_Fm.Copy("/docs", FMSIDE_Left, "/docs/a.txt", FMSIDE_Left, 0),
               fs::filesystem_error);
  const C_ExceptionFileBrowser e =
      Refused([&] { m_Fm.Copy("/docs", FMSIDE_Left, "/docs/to-a", FMSIDE_Left, 0); });
  EXPECT_EQ(e.Code(), ERROR_FB_SymLinkExists);
  EXPECT_TRUE(HasTrailer(e.what(), (t / "left/docs/to-a").string() + " sym-link exists.",
                         "file-browser.cpp"))
      << e.what();
  // With FBFLAG_Overwrite the source would go before it is read: refused.
  EXPECT_EQ(Refused([&] {
              m_Fm.Copy("/docs", FMSIDE_Left, "/docs/to-a", FMSIDE_Left, FBFLAG_Overwrite);
            }).Code(),
            ERROR_FB_CopyIntoItself);
  EXPECT_EQ(t.Read("left/docs/a.txt"), "keep me");
  EXPECT_EQ(fs::read_symlink(t / "left/docs/to-a"), "a.txt");
}

TEST_F(FileManager, NoCallRemovesMovesOrOverwritesACurrentOrDeviceDirectoryOrWhatHoldsIt) {
  // The left side works in /work/cur below its root; the right one in
  // /empty, which a rename could replace. A FAT stick is mounted outside
  // both roots, with a link to it; another mount of no FAT type beside it.
  t.Dir("left/work/cur/sub");
  t.Dir("right/empty");
  t.File("right/usb0/x.txt", "x");
  t.File("media/usb0/photo.jpg", "photo");
  t.Dir("media/other");
  t.Link("left/curlink", "work/cur");
  t.Link("left/stick", (t / "media/usb0").string());
  t.File("mounts", "/dev/sda1 " + (t / "media/usb0").string() + " vfat rw 0 0\n" +
                       "/dev/sdb1 " + (t / "media/other").string() + " ext4 rw 0 0\n");
  m_Fm.SetMountTable((t / "mounts").string());
  m_Fm.Goto("/work/cur", FMSIDE_Left, 0);
  m_Fm.Goto("/empty", FMSIDE_Right, 0);
  const std::string stick = (t / "media/usb0").string();

  struct Case {
    const char* what;
    std::function<void()> call;
  } refused[] = {
      // The left current directory, by every name, from either side.
      {"remove \"\"", [&] { m_Fm.Remove("", FMSIDE_Left, 0); }},
      {"remove .", [&] { m_Fm.Remove(".", FMSIDE_Left, 0); }},
      {"remove ./", [&] { m_Fm.Remove("./", FMSIDE_Left, 0); }},
      {"remove sub/..", [&] { m_Fm.Remove("sub/..", FMSIDE_Left, 0); }},
      {"remove //work//cur//", [&] { m_Fm.Remove("//work//cur//", FMSIDE_Left, 0); }},
      {"remove /curlink/", [&] { m_Fm.Remove("/curlink/", FMSIDE_Left, 0); }},
      {"remove /work", [&] { m_Fm.Remove("/work", FMSIDE_Left, 0); }},
      {"remove right /../left/work/cur",
       [&] { m_Fm.Remove("/../left/work/cur", FMSIDE_Right, 0); }},
      // The stick and what holds it.
      {"remove /stick/", [&] { m_Fm.Remove("/stick/", FMSIDE_Left, 0); }},
      {"remove ../../../media/usb0", [&] { m_Fm.Remove("../../../media/usb0", FMSIDE_Left, 0); }},
      {"remove ../../../media", [&] { m_Fm.Remove("../../../media", FMSIDE_Left, 0); }},
      {"remove the stick as it is", [&] { m_Fm.Remove(stick, FMSIDE_Left, FBFLAG_AbsoluteAsIs); }},
      // Moved away, or replaced by what is moved there.
      {"move the current away", [&] { m_Fm.Move("/moved", FMSIDE_Right, "", FMSIDE_Left, 0); }},
      {"move the stick away", [&] { m_Fm.Move("/moved", FMSIDE_Right, "/stick/.", FMSIDE_Left, 0); }},
      {"move onto the right current",
       [&] { m_Fm.Move("", FMSIDE_Right, "sub", FMSIDE_Left, 0); }},
      // A copy whose target is the stick itself.
      {"copy a usb0 onto the stick",
       [&] { m_Fm.Copy("../../../media", FMSIDE_Left, "/usb0", FMSIDE_Right, FBFLAG_Overwrite); }},
  };
  for (const Case& c : refused) {
    const C_ExceptionFileBrowser e = Refused(c.call);
    EXPECT_EQ(e.Code(), 0x749) << c.what;
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Cannot remove, move or overwrite a protected directory: ", 0), 0u)
        << c.what << ": " << e.what();
  }
  EXPECT_EQ(t.Read("media/usb0/photo.jpg"), "photo");
  EXPECT_FALSE(fs::exists(t / "media/usb0/x.txt"));
  EXPECT_TRUE(fs::is_directory(t / "left/work/cur/sub"));
  EXPECT_TRUE(fs::is_directory(t / "right/empty"));
  EXPECT_FALSE(fs::exists(t / "right/moved"));

  // A copy into them, what lies in them, a link to one and a mount of
  // another type stay free.
  m_Fm.Copy("/stick/", FMSIDE_Left, "/usb0/x.txt", FMSIDE_Right, 0);
  EXPECT_EQ(t.Read("media/usb0/x.txt"), "x");
  m_Fm.Move("moved.txt", FMSIDE_Left, "/stick/x.txt", FMSIDE_Left, 0);
  EXPECT_EQ(t.Read("left/work/cur/moved.txt"), "x");
  m_Fm.Remove("sub", FMSIDE_Left, 0);
  m_Fm.Remove("/stick", FMSIDE_Left, 0);
  m_Fm.Remove((t / "media/other").string(), FMSIDE_Left, FBFLAG_AbsoluteAsIs);
  EXPECT_FALSE(fs::exists(t / "left/work/cur/sub"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "left/stick")));
  EXPECT_FALSE(fs::exists(t / "media/other"));
  EXPECT_EQ(t.Read("media/usb0/photo.jpg"), "photo");

  // Without the mount table nothing is removed.
  m_Fm.SetMountTable((t / "none").string());
  EXPECT_THROW(m_Fm.Remove("moved.txt", FMSIDE_Left, 0), ostrel::C_MsgException);
  EXPECT_TRUE(fs::exists(t / "left/work/cur/moved.txt"));
}

// The permission bits of a path, without its type.
mode_t ModeOf(const fs::path& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A copy, alone or inside a copied directory, new or over an existing file,
// takes the permissions of its source whatever the umask and the target's
// own mode were; on this file system and on another one.
TEST_F(FileManager, ACopyTakesThePermissionsOfItsSource) {
  C_TempTree other("/dev/shm");
  const struct {
    const char* what;
    mode_t source;
    mode_t target;  // 0: no target yet
  } cases[] = {
      {"new 0666", 0666, 0},           {"new 0750", 0750, 0},
      {"new 0400", 0400, 0},           {"new set-ID 06755", 06755, 0},
      {"0755 over 0600", 0755, 0600},  {"0600 over 0644", 0600, 0644},
      {"0644 over 0644", 0644, 0644},  {"0640 over 0777", 0640, 0777},
  };
  const mode_t umaskWas = umask(022);
  for (const auto& c : cases) {
    for (const C_TempTree* to : {&t, &other}) {
      SCOPED_TRACE(std::string(c.what) + (to == &t ? " here" : " to /dev/shm"));
      fs::remove_all(t / "left/s");
      fs::remove_all(*to / "right");
      t.File("left/s/f", "new bytes");
      t.File("left/s/tree/g", "more bytes");
      ASSERT_EQ(chmod((t / "left/s/f").c_str(), c.source), 0);
      ASSERT_EQ(chmod((t / "left/s/tree/g").c_str(), c.source), 0);
      to->Dir("right/d");
      if (c.target != 0) {
        to->File("right/d/f", "old");
        to->File("right/d/tree/g", "old");
        ASSERT_EQ(chmod((*to / "right/d/f").c_str(), c.target), 0);
        ASSERT_EQ(chmod((*to / "right/d/tree/g").c_str(), c.target), 0);
      }
      C_FileManager fm(t / "left", *to / "right");
      const unsigned long flags = c.target != 0 ? FBFLAG_Overwrite : 0;
      fm.Copy("/d", FMSIDE_Right, "/s/f", FMSIDE_Left, flags);
      fm.Copy("/d", FMSIDE_Right, "/s/tree", FMSIDE_Left, flags);
      EXPECT_EQ(to->Read("right/d/f"), "new bytes");
      EXPECT_EQ(to->Read("right/d/tree/g"), "more bytes");
      EXPECT_EQ(ModeOf(*to / "right/d/f"), c.source);
      EXPECT_EQ(ModeOf(*to / "right/d/tree/g"), c.source);
    }
  }
  umask(umaskWas);
}

// A private file copied over one that everyone may read never stands there
// under the wider mode: a copy that fails half-way (here at the file size
// limit) leaves the part it wrote as private as its source.
TEST_F(FileManager, ACopyThatFailsHalfWayLeavesNoPrivateBytesUnderAWiderMode) {
  t.File("left/s/secret", std::string(100000, 's'));
  ASSERT_EQ(chmod((t / "left/s/secret").c_str(), 0600), 0);
  t.File("right/d/secret", "old");
  ASSERT_EQ(chmod((t / "right/d/secret").c_str(), 0644), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      m_Fm.Copy("/d", FMSIDE_Right, "/s/secret", FMSIDE_Left, FBFLAG_Overwrite);
    } catch (const fs::filesystem_error& e) {
      _exit(e.code().value() == EFBIG ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy did not fail at the limit";
  EXPECT_EQ(t.Read("right/d/secret"), std::string(4096, 's'));
  EXPECT_EQ(ModeOf(t / "right/d/secret"), 0600u);
}

TEST_F(FileManager, ACopyToAnotherFileSystemCarriesTheBytesAndNeverWaitsOnAFifo) {
  C_TempTree other("/dev/shm");
  struct stat here, there;
  ASSERT_EQ(stat(t.Root().c_str(), &here), 0);
  ASSERT_EQ(stat(other.Root().c_str(), &there), 0);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/tmp and /dev/shm are one file system";
  const std::string big(200000, 'b');  // more than one buffer
  t.File("left/s/big", big);
  fs::permissions(t / "left/s/big", fs::owner_read | fs::owner_write | fs::group_read);
  t.File("left/s/small", "new");
  other.File("d/small", "old");
  C_FileManager fm(t / "left", other.Root());
  fm.Copy("/d", FMSIDE_Right, "/s/big", FMSIDE_Left, 0);
  EXPECT_EQ(other.Read("d/big"), big);
  EXPECT_EQ(fs::status(other / "d/big").permissions(), fs::status(t / "left/s/big").permissions());
  EXPECT_THROW(fm.Copy("/d", FMSIDE_Right, "/s/small", FMSIDE_Left, 0), fs::filesystem_error);
  EXPECT_EQ(other.Read("d/small"), "old");
  fm.Copy("/d", FMSIDE_Right, "/s/small", FMSIDE_Left, FBFLAG_Overwrite);
  EXPECT_EQ(other.Read("d/small"), "new");
  fm.Copy("/", FMSIDE_Right, "/s", FMSIDE_Left, 0);
  EXPECT_EQ(other.Read("s/big"), big);

  // A FIFO in the place of a file is refused, not opened for writing until
  // a reader comes (the alarm ends a copy that waits).
  other.Fifo("d/fifo");
  t.File("left/s/fifo", "data");
  alarm(10);
  try {
    fm.Copy("/d", FMSIDE_Right, "/s/fifo", FMSIDE_Left, FBFLAG_Overwrite);
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("boost::filesystem::copy_file: ", 0), 0u) << e.what();
  }
  alarm(0);
  EXPECT_EQ(fs::symlink_status(other / "d/fifo").type(), fs::fifo_file);
}

}  // namespace
