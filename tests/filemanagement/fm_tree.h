// Temporary file trees for the file-manager tests, and checks of its errors.
#ifndef HX420_TESTS_FILEMANAGEMENT_FM_TREE_H
#define HX420_TESTS_FILEMANAGEMENT_FM_TREE_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include <boost/filesystem.hpp>
#include <json/json.h>

namespace fmtest {

namespace fs = boost::filesystem;

// A directory under /tmp (or under base), unique per run, removed with
// everything below it.
class C_TempTree {
 public:
  explicit C_TempTree(const std::string& base = "/tmp") {
    std::string name = base + "/hx420-fm-XXXXXX";
    if (mkdtemp(&name[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_Root = name;
  }
  ~C_TempTree() {
    boost::system::error_code ec;
    fs::remove_all(m_Root, ec);
  }
  const fs::path& Root() const { return m_Root; }
  fs::path operator/(const std::string& rel) const { return m_Root / rel; }

  // A regular file with its parents.
  fs::path File(const std::string& rel, const std::string& content = "x") const {
    const fs::path p = m_Root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p.string(), std::ios::binary) << content;
    return p;
  }
  fs::path Dir(const std::string& rel) const {
    fs::create_directories(m_Root / rel);
    return m_Root / rel;
  }
  fs::path Link(const std::string& rel, const std::string& target) const {
    const fs::path p = m_Root / rel;
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
    return p;
  }
  fs::path Fifo(const std::string& rel) const {
    const fs::path p = m_Root / rel;
    fs::create_directories(p.parent_path());
    if (mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return p;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in((m_Root / rel).string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path m_Root;
};

// Whether text is prefix followed by the trailer " <file>:<line>,".
inline bool HasTrailer(const std::string& text, const std::string& prefix,
                       const std::string& file) {
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  static const std::regex kTrailer(" ([a-z-]+\\.cpp):[0-9]+,");
  std::smatch m;
  const std::string rest = text.substr(prefix.size());
  return std::regex_match(rest, m, kTrailer) && m[1] == file;
}

// The value with every array of texts sorted, so that listings compare
// whatever order the directory is read in.
inline Json::Value Sorted(const Json::Value& v) {
  if (v.isObject()) {
    Json::Value out(Json::objectValue);
    for (const std::string& k : v.getMemberNames()) out[k] = Sorted(v[k]);
    return out;
  }
  if (v.isArray()) {
    std::vector<std::string> texts;
    bool allText = true;
    for (const Json::Value& e : v) {
      if (!e.isString()) allText = false;
      else texts.push_back(e.asString());
    }
    if (!allText) {
      Json::Value out(Json::arrayValue);
      for (const Json::Value& e : v) out.append(Sorted(e));
      return out;
    }
    std::sort(texts.begin(), texts.end());
    Json::Value out(Json::arrayValue);
    for (const std::string& t : texts) out.append(t);
    return out;
  }
  return v;
}

inline Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(b, in, &v, &errors)) throw std::runtime_error("bad JSON: " + text);
  return v;
}

}  // namespace fmtest

#endif
