// Times one file-manager request through ProcessRq, the way a daemon would
// answer it: "list DIR" lists DIR (a "Cmd" 6 on the left side), "copy SRC
// DSTDIR" copies SRC into DSTDIR (a "Cmd" 3 from left to right; the copy is
// removed after each run). Prints the shortest of RUNS runs in nanoseconds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "shared/service/file-browser/file-browser-json.h"

namespace fs = boost::filesystem;
using ostrel::filemanagement::C_FileManagerJson;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s list DIR | copy SRC DSTDIR [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string what = argv[1];
  const bool copy = what == "copy";
  if (copy && argc < 4) return 2;
  const int runs = argc > (copy ? 4 : 3) ? std::atoi(argv[copy ? 4 : 3]) : 5;
  const fs::path src = fs::system_complete(argv[2]);
  const fs::path dst = copy ? fs::system_complete(argv[3]) : fs::path();

  C_FileManagerJson fm(src.parent_path(), copy ? dst : src.parent_path());
  Json::Value request;
  Json::Value& action = request["Browse"]["Action"];
  action["LocationLeft"]["Path"] = "/" + src.filename().string();
  if (copy) {
    action["Cmd"] = 3;
    action["Direction"] = 0;
    action["LocationRight"]["Path"] = "/";
  } else {
    action["Cmd"] = 6;
  }

  long long best = -1;
  size_t entries = 0;
  for (int i = 0; i < runs; ++i) {
    if (copy) fs::remove_all(dst / src.filename());
    ::sync();
    Json::Value answer;
    const auto t0 = std::chrono::steady_clock::now();
    fm.ProcessRq(answer, request);
    const auto t1 = std::chrono::steady_clock::now();
    if (answer["error"]["code"].asInt() != 0) {
      std::fprintf(stderr, "%s\n", answer["error"]["text"].asCString());
      return 1;
    }
    const Json::Value& listing = answer["Browse"]["LocationLeft"]["Struct"];
    entries = listing.get("Files", Json::Value()).size() + listing.get("Dirs", Json::Value()).size();
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
    if (best < 0 || ns < best) best = ns;
  }
  std::fprintf(stderr, "%zu entries listed\n", entries);
  std::printf("%lld\n", best);
  return 0;
}
