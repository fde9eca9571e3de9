// libFuzzer harness: arbitrary bytes as a JSON request to ProcessRq, on a
// small throwaway tree that is made afresh for every input. The request is
// kept inside the tree: the flags that take absolute paths as they are are
// cleared and a ".." in a side's path becomes "x" (the tree's links point
// inside it). The tree, the sides' root, must survive every request. It
// lives in HX420_FUZZ_DIR (default /tmp).
//
// Build and run by hand, preferably in a private mount namespace with the
// root file system read-only and a fresh tmpfs for the tree:
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. -I/usr/include/jsoncpp \
//     tests/filemanagement/fuzz_file_manager.cpp shared/service/file-browser/file-browser.cpp \
//     shared/service/file-browser/device-looker.cpp \
//     shared/service/file-browser/file-browser-json.cpp shared/exceptions.cpp \
//     shared/daemon-settings.cpp shared/input-file.cpp shared/global.cpp \
//     -lboost_filesystem -lboost_thread -lboost_date_time -ljsoncpp -o /tmp/fuzz_fm
//   mkdir -p /tmp/fuzz-fm && unshare -m --propagation private sh -c '
//     mount -t tmpfs tmpfs /tmp/fuzz-fm && mkdir /tmp/fuzz-fm/corpus /tmp/fuzz-fm/work &&
//     mount -o remount,bind,ro / && cd /tmp/fuzz-fm && HX420_FUZZ_DIR=/tmp/fuzz-fm/work \
//     /tmp/fuzz_fm -max_total_time=300 -artifact_prefix=/tmp/fuzz-fm/ -max_len=1024 corpus'
// (copy what it finds out to /dev/shm before the namespace ends).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>
#include <json/json.h>

#include "shared/exceptions.h"
#include "shared/service/file-browser/file-browser-json.h"

namespace fs = boost::filesystem;
using namespace ostrel::filemanagement;

namespace {

fs::path g_Tree;

void MakeTree() {
  boost::system::error_code ec;
  fs::remove_all(g_Tree, ec);
  fs::create_directories(g_Tree / "docs/sub");
  fs::create_directories(g_Tree / "music");
  for (const char* f : {"a.txt", "notes", ".profile", "docs/b.txt", "docs/sub/c.md"}) {
    std::ofstream((g_Tree / f).string()) << f;
  }
  fs::create_symlink("a.txt", g_Tree / "link");
  fs::create_symlink("missing", g_Tree / "dangling");
  fs::create_symlink("loop", g_Tree / "loop");
  fs::create_symlink("docs", g_Tree / "dirlink");
  fs::create_symlink(".", g_Tree / "docs/sub/self");
  mkfifo((g_Tree / "fifo").c_str(), 0600);
}

// Keeps a side's "Path" inside the tree.
void Confine(Json::Value& action, const char* side) {
  if (!action.isObject() || !action.isMember(side)) return;
  Json::Value& s = action[side];
  if (!s.isObject() || !s.isMember("Path") || !s["Path"].isConvertibleTo(Json::stringValue)) {
    return;
  }
  fs::path safe;
  for (const fs::path& part : fs::path(s["Path"].asString())) {
    safe /= (part == ".." ? fs::path("x") : part);
  }
  s["Path"] = safe.string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("HX420_FUZZ_DIR");
  g_Tree = fs::path(base ? base : "/tmp") / ("hx420-fuzz-fm-" + std::to_string(getpid()));
  // The internal store would come from the daemon settings; none are here.
  if (fs::exists("/etc/daemons/general.ini")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value request;
  std::string errors;
  const char* text = reinterpret_cast<const char*>(data);
  if (!reader->parse(text, text + size, &request, &errors)) return 0;

  if (request.isObject() && request["Browse"].isObject() &&
      request["Browse"]["Action"].isObject()) {
    Json::Value& action = request["Browse"]["Action"];
    if (action.isMember("Flags") && action["Flags"].isConvertibleTo(Json::uintValue)) {
      action["Flags"] =
          action["Flags"].asUInt() & ~static_cast<unsigned>(FBFLAG_AbsoluteAsIs |
                                                            FBFLAG_CopyAbsoluteAsIs);
    }
    Confine(action, "LocationLeft");
    Confine(action, "LocationRight");
  }

  MakeTree();
  C_FileManagerJson fm(g_Tree);
  fm.Goto("docs/sub", FMSIDE_Right, 0);  // a current directory below the root
  Json::Value answer;
  // The request twice on the same object, as a daemon would send it. No
  // request removes, moves or replaces the sides' root, nor the directories
  // that were current when it came.
  for (int i = 0; i < 2; ++i) {
    const fs::path current[] = {fs::canonical(fm.Browser(FMSIDE_Left).m_Current),
                                fs::canonical(fm.Browser(FMSIDE_Right).m_Current)};
    try {
      fm.ProcessRq(answer, request);
    } catch (const ostrel::C_MsgException&) {
      // The settings of the internal store cannot be read here.
    }
    if (!answer["error"].isObject()) std::abort();
    if (!fs::is_directory(fs::symlink_status(g_Tree))) std::abort();
    for (const fs::path& dir : current) {
      if (!fs::is_directory(dir)) std::abort();
    }
  }
  return 0;
}
