// One file-manager job per run, for bench/file-manager.sh, which times the
// runs from outside and alternates them with those of the peer programs:
//   list DIR              a "Cmd" 6 request on DIR through ProcessRq, the
//                         listing written to standard output (compact JSON)
//   floor-list DIR        the least of the same job: read the directory, a
//                         status call only where a link needs one (where it
//                         leads), its target read, the names and their groups
//                         written to standard output
//   copy SRC DSTDIR       a "Cmd" 3 request copying SRC into DSTDIR
//   floor-copy SRC DSTDIR the least of the same job: walk the tree, make its
//                         directories, copy each link as a link and move each
//                         file's bytes with copy_file_range
//   floor-copy-sync ...   the same with an fdatasync of every file copied, as
//                         Boost's copy_file does
// The copy's destination must not hold SRC's name yet. Each run writes the
// time of the job itself (no process start, no output) in nanoseconds on
// standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <boost/filesystem.hpp>
#include <json/json.h>

#include "shared/service/file-browser/file-browser-json.h"

namespace fs = boost::filesystem;
using ostrel::filemanagement::C_FileManagerJson;

namespace {

bool IsDots(const char* n) { return n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])); }

// The names by group, as one text: "d name", "l name target", "f name", "o name".
bool FloorList(const std::string& dir, std::string& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  const int fd = dirfd(d);
  struct stat st;
  char target[4096];
  while (struct dirent* e = readdir(d)) {
    if (IsDots(e->d_name)) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
    }
    if (type == DT_LNK) {
      if (fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        type = DT_DIR;
      } else {
        const ssize_t n = readlinkat(fd, e->d_name, target, sizeof target);
        out += "l ";
        out += e->d_name;
        out += ' ';
        out.append(target, n > 0 ? n : 0);
        out += '\n';
        continue;
      }
    }
    out += type == DT_DIR ? "d " : type == DT_REG ? "f " : "o ";
    out += e->d_name;
    out += '\n';
  }
  closedir(d);
  return true;
}

bool FloorCopy(const std::string& src, const std::string& dst, bool sync) {
  struct stat st;
  if (stat(src.c_str(), &st) != 0) {
    if (lstat(src.c_str(), &st) != 0) return false;
  }
  if (S_ISDIR(st.st_mode)) {
    if (mkdir(dst.c_str(), 0777) != 0) return false;
    DIR* d = opendir(src.c_str());
    if (d == nullptr) return false;
    bool ok = true;
    while (struct dirent* e = readdir(d)) {
      if (IsDots(e->d_name)) continue;
      ok = ok && FloorCopy(src + "/" + e->d_name, dst + "/" + e->d_name, sync);
    }
    closedir(d);
    return ok;
  }
  struct stat own;
  if (lstat(src.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(src.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return symlink(target, dst.c_str()) == 0;
  }
  if (!S_ISREG(st.st_mode)) return true;
  const int in = open(src.c_str(), O_RDONLY);
  const int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
  bool ok = in >= 0 && out >= 0;
  for (off_t left = st.st_size; ok && left > 0;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, left, 0);
    ok = n > 0;
    left -= n;
  }
  if (ok && sync) ok = fdatasync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

long long Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              t0)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const bool copy = what == "copy" || what.compare(0, 10, "floor-copy") == 0;
  if ((what != "list" && what != "floor-list" && !copy) || argc != (copy ? 4 : 3)) {
    std::fprintf(stderr,
                 "usage: %s list|floor-list DIR | copy|floor-copy|floor-copy-sync SRC DSTDIR\n",
                 argv[0]);
    return 2;
  }
  const fs::path src = fs::system_complete(argv[2]);
  const fs::path dst = copy ? fs::system_complete(argv[3]) : fs::path();
  long long ns = 0;
  if (what == "floor-list") {
    std::string out;
    const auto t0 = std::chrono::steady_clock::now();
    if (!FloorList(src.string(), out)) return 1;
    ns = Since(t0);
    std::fwrite(out.data(), 1, out.size(), stdout);
  } else if (what.compare(0, 10, "floor-copy") == 0) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!FloorCopy(src.string(), (dst / src.filename()).string(), what == "floor-copy-sync")) {
      std::perror("floor-copy");
      return 1;
    }
    ns = Since(t0);
  } else {
    C_FileManagerJson fm(src.parent_path(), copy ? dst : src.parent_path());
    Json::Value request, answer;
    Json::Value& action = request["Browse"]["Action"];
    action["LocationLeft"]["Path"] = "/" + src.filename().string();
    action["Cmd"] = copy ? 3 : 6;
    if (copy) {
      action["Direction"] = 0;
      action["LocationRight"]["Path"] = "/";
    }
    const auto t0 = std::chrono::steady_clock::now();
    fm.ProcessRq(answer, request);
    ns = Since(t0);
    if (answer["error"]["code"].asInt() != 0) {
      std::fprintf(stderr, "%s\n", answer["error"]["text"].asCString());
      return 1;
    }
    if (!copy) {
      Json::StreamWriterBuilder writer;
      writer["indentation"] = "";
      const std::string text = Json::writeString(writer, answer["Browse"]["LocationLeft"]["Struct"]);
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
  }
  std::fprintf(stderr, "%lld\n", ns);
  return 0;
}
