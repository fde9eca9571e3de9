// Times one file-manager request through ProcessRq, the way a daemon would
// answer it: "list DIR" lists DIR (a "Cmd" 6 on the left side), "copy SRC
// DSTDIR" copies SRC into DSTDIR (a "Cmd" 3 from left to right; the copy is
// removed before each run). "floor-list" and "floor-copy" do the least of the
// same work with plain system calls: read the directory and stat each entry;
// walk the tree, make its directories and move each file's bytes with
// copy_file_range. Prints the shortest of RUNS runs in nanoseconds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "shared/service/file-browser/file-browser-json.h"

namespace fs = boost::filesystem;
using ostrel::filemanagement::C_FileManagerJson;

namespace {

size_t FloorList(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  size_t n = 0;
  struct stat st;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && !e->d_name[2])))
      continue;
    if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 || fstatat(dirfd(d), e->d_name, &st,
                                                                AT_SYMLINK_NOFOLLOW) == 0)
      ++n;
  }
  closedir(d);
  return n;
}

bool FloorCopy(const std::string& src, const std::string& dst) {
  struct stat st;
  if (stat(src.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    if (mkdir(dst.c_str(), 0777) != 0) return false;
    DIR* d = opendir(src.c_str());
    if (d == nullptr) return false;
    bool ok = true;
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      ok = ok && FloorCopy(src + "/" + name, dst + "/" + name);
    }
    closedir(d);
    return ok;
  }
  const int in = open(src.c_str(), O_RDONLY);
  const int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
  bool ok = in >= 0 && out >= 0;
  for (off_t left = st.st_size; ok && left > 0;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, left, 0);
    ok = n > 0;
    left -= n;
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s list|floor-list DIR | copy|floor-copy SRC DSTDIR [RUNS]\n",
                 argv[0]);
    return 2;
  }
  const std::string what = argv[1];
  const bool copy = what == "copy" || what == "floor-copy";
  const bool floor = what.compare(0, 6, "floor-") == 0;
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
    if (floor) {
      if (copy && !FloorCopy(src.string(), (dst / src.filename()).string())) return 1;
      if (!copy) entries = FloorList(src.string());
    } else {
      fm.ProcessRq(answer, request);
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (floor) {
      const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
      if (best < 0 || ns < best) best = ns;
      continue;
    }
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
