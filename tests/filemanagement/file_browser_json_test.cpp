// JSON requests answered on temporary trees: the listings, the commands and
// every error code.
#include <gtest/gtest.h>

#include "shared/service/file-browser/file-browser-json.h"
#include "tests/filemanagement/fm_tree.h"

namespace {

using namespace ostrel::filemanagement;
using fmtest::C_TempTree;
using fmtest::HasTrailer;
using fmtest::Parse;
using fmtest::Sorted;
namespace fs = boost::filesystem;

// A tree of every kind of entry, as root of both sides:
//   docs/ (a.txt b.txt notes .profile)  music/  dirlink -> docs
//   a.txt  link -> a.txt  dangling -> missing  loop -> loop  fifo
class Requests : public ::testing::Test {
 protected:
  Requests() : m_Fm(Tree()) {
    // Two FAT mounts for the "DeviceId" checks; no by-id links.
    t.File("mounts", "/dev/sda1 " + (t / "usb0").string() + " vfat rw 0 0\n" +
                         "/dev/sdb1 " + (t / "usb1").string() + " vfat rw 0 0\n");
    m_Fm.SetDeviceScan((t / "mounts").string(), (t / "no-by-id").string());
  }
  fs::path Tree() {
    for (const char* f : {"docs/a.txt", "docs/b.txt", "docs/notes", "docs/.profile", "a.txt"}) {
      t.File(std::string("tree/") + f);
    }
    t.Dir("tree/music");
    t.Link("tree/dirlink", "docs");
    t.Link("tree/link", "a.txt");
    t.Link("tree/dangling", "missing");
    t.Link("tree/loop", "loop");
    t.Fifo("tree/fifo");
    t.File("usb0/on-the-stick");
    t.Dir("usb1");
    return t / "tree";
  }
  Json::Value Answer(const std::string& request) {
    Json::Value rq = Parse(request), answer;
    m_Fm.ProcessRq(answer, rq);
    return answer;
  }

  C_TempTree t;
  C_FileManagerJson m_Fm;
};

const char kRootListing[] = R"({
  "Dirs": ["dirlink", "docs", "music"],
  "Files": ["a.txt"],
  "Others": ["fifo"],
  "SymLink": {"dangling": "missing", "link": "a.txt", "loop": "loop"}})";

TEST_F(Requests, EmptyRequestAnswersOnlyTheErrorObject) {
  EXPECT_EQ(Answer("{}"), Parse(R"({"error": {"code": 0, "text": ""}})"));
}

TEST_F(Requests, ListAnswersTheSideWithEveryGroupAndChangesNothing) {
  const Json::Value a = Answer(R"({"Browse": {"Action": {"Cmd": 6, "Info": [1],
                                  "LocationLeft": {"Path": "/"}}}})");
  EXPECT_EQ(a["error"], Parse(R"({"code": 0, "text": ""})"));
  EXPECT_EQ(a["Browse"]["Action"], Parse(R"({"Cmd": 6, "Info": [1],
                                             "LocationLeft": {"Path": "/"}})"));
  const Json::Value& left = a["Browse"]["LocationLeft"];
  EXPECT_EQ(left["DeviceId"], 0);
  EXPECT_EQ(left["Path"], "/");
  EXPECT_EQ(Sorted(left["Struct"]), Parse(kRootListing));
  EXPECT_FALSE(a["Browse"].isMember("LocationRight"));
  EXPECT_EQ(a.getMemberNames().size(), 2u);
}

TEST_F(Requests, GroupedListingKeysFilesByExtension) {
  const Json::Value a = Answer(R"({"Browse": {"Action": {"Cmd": 6, "Flags": 1,
                                  "LocationRight": {"Path": "/docs"}}}})");
  EXPECT_EQ(Sorted(a["Browse"]["LocationRight"]["Struct"]),
            Parse(R"({"Files": {".profile": [".profile"], ".txt": ["a.txt", "b.txt"],
                                "NoExtention": ["notes"]}})"));
}

TEST_F(Requests, ASidePathThatIsNoDirectoryListsItsParent) {
  struct Case {
    const char* path;
    const char* shown;
    const char* listing;
  } cases[] = {
      {"/docs/a.txt", "/docs", R"({"Files": [".profile", "a.txt", "b.txt", "notes"]})"},
      {"/docs/missing", "/docs", R"({"Files": [".profile", "a.txt", "b.txt", "notes"]})"},
      {"/music", "/music", "{}"},
      {"new", "", kRootListing},  // one component: its parent is empty
      {"/dirlink", "/dirlink", R"({"Files": [".profile", "a.txt", "b.txt", "notes"]})"},
  };
  for (const Case& c : cases) {
    const Json::Value a = Answer(std::string(R"({"Browse": {"Action": {"Cmd": 6,
        "LocationLeft": {"Path": ")") + c.path + "\"}}}}");
    EXPECT_EQ(a["error"]["code"], 0) << c.path << a["error"]["text"];
    EXPECT_EQ(a["Browse"]["LocationLeft"]["Path"], c.shown) << c.path;
    EXPECT_EQ(Sorted(a["Browse"]["LocationLeft"]["Struct"]), Parse(c.listing)) << c.path;
  }
}

struct ErrorCase {
  const char* request;
  int code;
  const char* text;      // the text before the trailer, or the start of a library message
  const char* browse;    // the answer's "Browse", or nullptr when it has none
};

TEST_F(Requests, EveryErrorIsAnsweredWithItsCodeAndText) {
  const std::string tree = (t / "tree").string();
  // A listing names the directory it could not find in full.
  const std::string missingListing = "No such file or directory: " + tree + "/no/such.";
  const std::string rootRefused =
      "Cannot remove, move or overwrite a protected directory: " + tree + "/.";
  t.Dir("tree/7");
  const ErrorCase cases[] = {
      {R"({"Browse": {}})", 0x740, "No action given.", "null"},
      {R"({"Browse": null})", 0x740, "No action given.", "null"},
      {R"({"Browse": {"Action": {}}})", 0x702, "No action command given.", R"({"Action": {}})"},
      {R"({"Browse": {"Action": {"Cmd": 9}}})", 0x741, "No location location given.",
       R"({"Action": {"Cmd": 9}})"},
      {R"({"Browse": {"Action": {"Cmd": 9, "LocationLeft": {"Path": "/"}}}})", 0x704,
       "Invaild command given.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 0, "LocationLeft": {"Path": "/"}}}})", 0x704,
       "Invaild command given.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 6, "LocationLeft": {}}}})", 0x741,
       "No path for a side given.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 1, "LocationLeft": {"Path": "/"},
           "LocationRight": {"Path": "/"}}}})", 0x745,
       "Ambigous location given. Choose left or right.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 2, "LocationLeft": {"Path": "/a.txt"}}}})", 0x741,
       "No action location given.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 3, "LocationRight": {"Path": "/"}}}})", 0x741,
       "No action location given.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 2, "LocationLeft": {"Path": "/a.txt"},
           "LocationRight": {"Path": "/b"}}}})", 0x746, "No action direction given.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 1, "LocationLeft": {"Path": "/a.txt"}}}})", 0x747,
       nullptr, nullptr},
      {R"({"Browse": {"Action": {"Cmd": 5, "LocationLeft": {"Path": "/gone"}}}})", 6,
       "No such file or directory: /gone.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 6, "LocationLeft": {"Path": "/no/such"}}}})", 6,
       nullptr, nullptr},
      {R"({"Browse": {"Action": {"Cmd": 6, "LocationLeft": {"Path": "/", "DeviceId": 3}}}})",
       5, "No device with such index.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 3, "Direction": 0, "LocationLeft": {"Path": "/"},
           "LocationRight": {"Path": "/docs"}}}})", 0x748, nullptr, nullptr},
      // Every command on a path that must exist and does not: 6, naming the path.
      {R"({"Browse": {"Action": {"Cmd": 1, "LocationLeft": {"Path": "/gone"}}}})", 6,
       "No such file or directory: /gone.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 2, "Direction": 1, "LocationLeft": {"Path": "/new"},
           "LocationRight": {"Path": "/gone"}}}})", 6, "No such file or directory: /gone.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 3, "Direction": 0, "LocationLeft": {"Path": "/docs"},
           "LocationRight": {"Path": "/gone"}}}})", 6, "No such file or directory: /gone.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 3, "Direction": 1, "LocationLeft": {"Path": "/music"},
           "LocationRight": {"Path": "/gone"}}}})", 6, "No such file or directory: /gone.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 6, "LocationRight": {"Path": "/no/such/deeper"}}}})", 6,
       missingListing.c_str(), nullptr},
      {R"({"Browse": {"Action": {"Cmd": 5, "LocationLeft": {"Path": "/"}}}})", 0x749,
       rootRefused.c_str(), nullptr},
      // A NUL in a path: the system would see the root alone.
      {R"({"Browse": {"Action": {"Cmd": 5, "LocationLeft": {"Path": "/\u0000docs"}}}})", 6,
       "No such file or directory: /\\0docs.", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 6, "LocationLeft": {"Path": "/\u0000"}}}})", 6,
       "No such file or directory: /\\0.", "{\"Action\": {\"Cmd\": 6, \"LocationLeft\": {\"Path\": \"/\\u0000\"}}}"},
      // Members that must be objects.
      {R"([1, 2])", 0x701, "Request member is not of Object type: request.", nullptr},
      {R"({"Browse": []})", 0x701, "Request member is not of Object type: Browse.", "null"},
      {R"({"Browse": {"Action": 5}})", 0x701, "Request member is not of Object type: Action.",
       "null"},
      {R"({"Browse": {"Action": {"Cmd": 6, "LocationRight": "/"}}})", 0x701,
       "Request member is not of Object type: LocationRight.", R"({"Action": {"Cmd": 6,
       "LocationRight": "/"}})"},
      {R"({"DeviceList": 1})", 0x701, "Request member is not of Object type: DeviceList.",
       nullptr},
      // JsonCpp's conversions, and Boost's errors.
      {R"({"Browse": {"Action": {"Cmd": -1}}})", 65535, "LargestInt out of UInt range",
       R"({"Action": {"Cmd": -1}})"},
      {R"({"Browse": {"Action": {"Cmd": "1"}}})", 65535, "Value is not convertible to UInt.",
       R"({"Action": {"Cmd": "1"}})"},
      {R"({"Browse": {"Action": {"Cmd": 6, "LocationLeft": {"Path": []}}}})", 65535,
       "Type is not convertible to string", nullptr},
      // A "Path" must be a text: a number or true would name a file "7" or
      // "true", null the current directory.
      {R"({"Browse": {"Action": {"Cmd": 5, "LocationLeft": {"Path": 7}}}})", 65535,
       "Type is not convertible to string", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 4, "LocationRight": {"Path": true}}}})", 65535,
       "Type is not convertible to string", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 5, "LocationLeft": {"Path": null}}}})", 65535,
       "Type is not convertible to string", nullptr},
      {R"({"Browse": {"Action": {"Cmd": 2, "Direction": 0, "LocationLeft": {"Path": "/a.txt"},
           "LocationRight": {"Path": 1.5}}}})", 65535, "Type is not convertible to string",
       nullptr},
      {R"({"Browse": {"Action": {"Cmd": 4, "LocationLeft": {"Path": "/x/y"}}}})", 65535,
       "boost::filesystem::create_directory: No such file or directory", nullptr},
      // A failed browse part ends the request: no device list.
      {R"({"Browse": {}, "DeviceList": {}})", 0x740, "No action given.", "null"},
  };
  for (const ErrorCase& c : cases) {
    const Json::Value a = Answer(c.request);
    EXPECT_EQ(a["error"]["code"].asInt(), c.code) << c.request << a["error"]["text"];
    const std::string text = a["error"]["text"].asString();
    if (c.text && c.code != 65535) {
      EXPECT_TRUE(HasTrailer(text, c.text, "file-browser-json.cpp") ||
                  HasTrailer(text, c.text, "file-browser.cpp") ||
                  HasTrailer(text, c.text, "device-looker.cpp"))
          << c.request << " " << text;
    } else if (c.text) {
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.request << " " << text;
    }
    if (c.browse) {
      EXPECT_EQ(a["Browse"], Parse(c.browse)) << c.request;
    }
    EXPECT_FALSE(a.get("DeviceList", Json::Value()).isMember("Devices")) << c.request;
  }
  // The roots did not move with a failed device check, nor anything else.
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Root, t / "tree");
  EXPECT_TRUE(fs::exists(t / "tree/a.txt"));
  EXPECT_TRUE(fs::exists(t / "tree/docs/a.txt"));
  EXPECT_TRUE(fs::is_directory(t / "tree/7"));
  EXPECT_FALSE(fs::exists(t / "tree/true"));
  EXPECT_FALSE(fs::exists(t / "tree/1.5"));
}

TEST_F(Requests, AFailureKeepsWhatWasDoneAndAnsweredBefore) {
  // The left side lists; the right side's path does not exist, nor its parent.
  const Json::Value a = Answer(R"({"Browse": {"Action": {"Cmd": 6,
      "LocationLeft": {"Path": "/music"}, "LocationRight": {"Path": "/no/such"}}}})");
  EXPECT_EQ(a["error"]["code"], 6);
  EXPECT_EQ(a["Browse"]["LocationLeft"]["Struct"], Json::Value(Json::objectValue));
  EXPECT_EQ(a["Browse"]["LocationLeft"]["Path"], "/music");
  // A root set by "DeviceId" stays when the command then fails.
  const Json::Value b = Answer(R"({"Browse": {"Action": {"Cmd": 9,
      "LocationLeft": {"Path": "/", "DeviceId": 1}}}})");
  EXPECT_EQ(b["error"]["code"], 0x704);
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Root, t / "usb1");
}

TEST_F(Requests, DeviceIdRootsTheSideAtTheDevice) {
  const Json::Value a = Answer(R"({"Browse": {"Action": {"Cmd": 6,
      "LocationRight": {"Path": "/", "DeviceId": 65536}}}})");  // only the low 16 bits count
  EXPECT_EQ(a["error"]["code"], 0) << a["error"]["text"];
  EXPECT_EQ(a["Browse"]["LocationRight"]["DeviceId"], 0);
  EXPECT_EQ(a["Browse"]["LocationRight"]["Struct"], Parse(R"({"Files": ["on-the-stick"]})"));
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Right).m_Root, t / "usb0");
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Root, t / "tree");
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Right).m_Current, t / "tree");  // the current stays
}

TEST_F(Requests, GotoThenMakeDirectoryBelowTheCurrentWhileTheAnswerListsTheRoot) {
  Json::Value a = Answer(R"({"Browse": {"Action": {"Cmd": 1, "LocationLeft": {"Path": "/music"}}}})");
  EXPECT_EQ(a["error"]["code"], 0);
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Current, t / "tree/music");
  a = Answer(R"({"Browse": {"Action": {"Cmd": 4, "LocationLeft": {"Path": "new"}}}})");
  EXPECT_EQ(a["error"]["code"], 0) << a["error"]["text"];
  EXPECT_TRUE(fs::is_directory(t / "tree/music/new"));
  EXPECT_EQ(a["Browse"]["LocationLeft"]["Path"], "");
  EXPECT_EQ(Sorted(a["Browse"]["LocationLeft"]["Struct"]), Parse(kRootListing));
  // Parents only with FBFLAG_CreateParents (2).
  a = Answer(R"({"Browse": {"Action": {"Cmd": 4, "Flags": 2,
      "LocationLeft": {"Path": "/p/q/r"}}}})");
  EXPECT_EQ(a["error"]["code"], 0) << a["error"]["text"];
  EXPECT_TRUE(fs::is_directory(t / "tree/p/q/r"));
}

TEST_F(Requests, RemoveTakesATreeOrADanglingLink) {
  for (const char* path : {"/docs", "/dangling", "/loop"}) {
    const Json::Value a = Answer(std::string(R"({"Browse": {"Action": {"Cmd": 5,
        "LocationRight": {"Path": ")") + path + "\"}}}}");
    EXPECT_EQ(a["error"]["code"], 0) << path << a["error"]["text"];
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "tree" / path))) << path;
  }
  EXPECT_TRUE(fs::exists(t / "tree/a.txt"));
}

TEST_F(Requests, NoCommandRemovesMovesOrOverwritesASidesRootOrADevice) {
  // The right side's root lies inside the left one's, and is empty, so that
  // a rename or a link could take its place.
  C_FileManagerJson fm(t / "tree", t / "tree/music");
  fm.SetDeviceScan((t / "mounts").string(), (t / "no-by-id").string());
  t.Link("tree/self", ".");
  t.Link("tree/sub/music", "elsewhere");
  const char* const refused[] = {
      // Every way of naming the left root, and what holds it.
      R"({"Cmd": 5, "LocationLeft": {"Path": ""}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "/"}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "."}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "./"}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "//"}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "docs/.."}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "/dirlink/.."}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "/self/"}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "/self/."}})",
      R"({"Cmd": 5, "LocationLeft": {"Path": "/.."}})",
      // The other side's root, from either side.
      R"({"Cmd": 5, "LocationLeft": {"Path": "/music"}})",
      R"({"Cmd": 5, "LocationRight": {"Path": "/"}})",
      // Moved away, or replaced by what is moved.
      R"({"Cmd": 2, "Direction": 0, "LocationLeft": {"Path": "/"},
          "LocationRight": {"Path": "/../../moved"}})",
      R"({"Cmd": 2, "Direction": 1, "LocationLeft": {"Path": "/moved"},
          "LocationRight": {"Path": "."}})",
      R"({"Cmd": 2, "Direction": 0, "LocationLeft": {"Path": "/docs"},
          "LocationRight": {"Path": "/"}})",
      // A copy whose target is the root: merged into it, or a link in its place.
      R"({"Cmd": 3, "Direction": 0, "LocationLeft": {"Path": "/docs/"},
          "LocationRight": {"Path": "/"}})",
      R"({"Cmd": 3, "Direction": 0, "Flags": 4, "LocationLeft": {"Path": "/sub/music"},
          "LocationRight": {"Path": "/.."}})",
      // A device that roots no side: removed, or replaced by a rename (it is
      // empty).
      R"({"Cmd": 5, "LocationLeft": {"Path": "/../usb1/"}})",
      R"({"Cmd": 2, "Direction": 0, "LocationLeft": {"Path": "/docs"},
          "LocationRight": {"Path": "/../../usb1"}})",
      // A device's root (the first FAT mount); the left root stays there.
      R"({"Cmd": 5, "LocationLeft": {"Path": "/", "DeviceId": 0}})",
  };
  for (const char* action : refused) {
    Json::Value rq(Json::objectValue), answer;
    rq["Browse"]["Action"] = Parse(action);
    fm.ProcessRq(answer, rq);
    EXPECT_EQ(answer["error"]["code"], 0x749) << action;
    EXPECT_EQ(answer["error"]["text"].asString().rfind(
                  "Cannot remove, move or overwrite a protected directory: ", 0),
              0u)
        << action << answer["error"]["text"];
  }
  EXPECT_TRUE(fs::is_regular_file(t / "tree/docs/a.txt"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(t / "tree/music")));
  EXPECT_TRUE(fs::is_empty(t / "tree/music"));
  EXPECT_TRUE(fs::is_regular_file(t / "usb0/on-the-stick"));
  EXPECT_TRUE(fs::is_empty(t / "usb1"));
  EXPECT_TRUE(fs::is_regular_file(t / "mounts"));

  // A link to the root is an item of its own: removed, it takes nothing else.
  Json::Value answer, rq = Parse(R"({"Browse": {"Action": {"Cmd": 5,
      "LocationRight": {"Path": "/../self"}}}})");
  fm.ProcessRq(answer, rq);
  EXPECT_EQ(answer["error"]["code"], 0) << answer["error"]["text"];
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "tree/self")));
  EXPECT_TRUE(fs::is_regular_file(t / "tree/docs/a.txt"));
}

TEST_F(Requests, MoveAndCopyGoAsTheDirectionSays) {
  C_FileManagerJson fm(t / "tree", t / "other");
  t.Dir("other/backup");
  struct Step {
    const char* request;
    int code;
  } steps[] = {
      // Copy left /docs into right /backup, twice: the second finds the files.
      {R"({"Cmd": 3, "Direction": 0, "LocationLeft": {"Path": "/docs"},
           "LocationRight": {"Path": "/backup"}})", 0},
      {R"({"Cmd": 3, "Direction": 0, "LocationLeft": {"Path": "/docs"},
           "LocationRight": {"Path": "/backup"}})", 65535},
      {R"({"Cmd": 3, "Direction": 0, "Flags": 4, "LocationLeft": {"Path": "/docs"},
           "LocationRight": {"Path": "/backup"}})", 0},
      // Direction 1 copies right into left.
      {R"({"Cmd": 3, "Direction": 1, "LocationLeft": {"Path": "/music"},
           "LocationRight": {"Path": "/backup/docs/notes"}})", 0},
      // Move right /backup/docs/a.txt to left /moved.txt.
      {R"({"Cmd": 2, "Direction": 7, "LocationLeft": {"Path": "/moved.txt"},
           "LocationRight": {"Path": "/backup/docs/a.txt"}})", 0},
      {R"({"Cmd": 2, "Direction": 0, "LocationLeft": {"Path": "/gone"},
           "LocationRight": {"Path": "/x"}})", 6},
  };
  for (const Step& s : steps) {
    Json::Value rq(Json::objectValue), answer;
    rq["Browse"]["Action"] = Parse(s.request);
    fm.ProcessRq(answer, rq);
    EXPECT_EQ(answer["error"]["code"], s.code) << s.request << answer["error"]["text"];
  }
  EXPECT_TRUE(fs::is_regular_file(t / "other/backup/docs/b.txt"));
  EXPECT_TRUE(fs::is_regular_file(t / "tree/music/notes"));
  EXPECT_TRUE(fs::is_regular_file(t / "tree/moved.txt"));
  EXPECT_FALSE(fs::exists(t / "other/backup/docs/a.txt"));
}

TEST_F(Requests, LsWantsAnObjectAndListsAFileAsItsName) {
  Json::Value out;
  m_Fm.Ls(out, t / "tree/a.txt", 0);
  EXPECT_EQ(out, "a.txt");
  out = Json::Value(Json::arrayValue);
  try {
    m_Fm.Ls(out, t / "tree", 0);
    ADD_FAILURE() << "an array took a listing";
  } catch (const C_ExceptionFileBrowser& e) {
    EXPECT_EQ(e.Code(), ERROR_JSON_Invalid);
    EXPECT_TRUE(HasTrailer(e.what(),
                           "Given JSON-Object is not of Object type. Cannot insert other items.",
                           "file-browser-json.cpp"));
  }
  // ListDir takes a relative path against the working directory.
  const fs::path was = fs::current_path();
  fs::current_path(t / "tree");
  out = Json::Value();
  m_Fm.ListDir(out, "docs");
  fs::current_path(was);
  EXPECT_EQ(Sorted(out), Parse(R"({"Files": [".profile", "a.txt", "b.txt", "notes"]})"));
}

TEST_F(Requests, GotoOfTheBrowseInterfaceTakesAnAbsolutePathAsIt) {
  m_Fm.Goto((t / "usb0").string());
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Left).m_Current, t / "usb0");
  EXPECT_EQ(m_Fm.Browser(FMSIDE_Right).m_Current, t / "tree");
  EXPECT_THROW(m_Fm.Goto((t / "none").string()), C_ExceptionFileBrowser);
}

TEST_F(Requests, MissingPathsOfTheBrowseInterfaceAndListingsAreNamedInFull) {
  // Goto: the path must exist (6), before it must be a directory (0x747).
  const std::string none = (t / "none").string();
  try {
    m_Fm.Goto(none);
    ADD_FAILURE() << "no error for " << none;
  } catch (const C_ExceptionFileBrowser& e) {
    EXPECT_EQ(e.Code(), ERROR_FB_NoSuchFile);
    EXPECT_TRUE(HasTrailer(e.what(), "No such file or directory: " + none + ".", "file-browser.cpp"))
        << e.what();
  }
  // A relative directory to list is named as the working directory makes it.
  const fs::path was = fs::current_path();
  fs::current_path(t / "tree");
  Json::Value out;
  try {
    m_Fm.ListDir(out, "none");
    ADD_FAILURE() << "no error for none";
  } catch (const C_ExceptionFileBrowser& e) {
    EXPECT_EQ(e.Code(), ERROR_FB_NoSuchFile);
    EXPECT_TRUE(HasTrailer(e.what(), "No such file or directory: " + (t / "tree/none").string() + ".",
                           "file-browser-json.cpp"))
        << e.what();
  }
  fs::current_path(was);
  // A one-side command without a side.
  Json::Value action(Json::objectValue);
  try {
    m_Fm.HandleCommandOneSide(C_FileManagerJson::FBCMD_Goto, nullptr, action, FBFLAG_MustExist);
    ADD_FAILURE() << "no error without a location";
  } catch (const C_ExceptionFileBrowser& e) {
    EXPECT_EQ(e.Code(), ERROR_FB_NoLocation);
    EXPECT_TRUE(HasTrailer(e.what(), "No location found.", "file-browser-json.cpp")) << e.what();
  }
}

}  // namespace
