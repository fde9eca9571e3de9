// The parser's file handling: what it reads, and that it lets go of the log
// file on every path.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "shared/exceptions.h"
#include "shared_test/src/telemetry-parser.h"
#include "telemetry_builder.h"

using namespace ostrel::telemetry;
using namespace telemetry_test;

namespace {

class TelemetryParser : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/hx420-telemetry-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    m_Dir = name;
  }
  void TearDown() override { std::system(("rm -rf '" + m_Dir + "'").c_str()); }
  std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string m_Dir;
};

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const ostrel::C_MsgException& e) {
    return std::to_string(e.err()) + ": " + e.what();
  }
  return "none";
}

}  // namespace

TEST_F(TelemetryParser, TheLogFileIsClosedWhenAnErrorEndsTheParse) {
  Bytes bad = Record(3, 0, {});
  bad.back() ^= 1;
  Write("crc.log", bad);
  Write("short.log", Bytes{15, 0});
  Write("id.log", Record(1, 0, DataPayload({}, {Data(5, {})})));
  const int before = OpenDescriptors();
  for (const char* name : {"crc.log", "short.log"}) {
    C_TelemetryLogParser parser(Path("output.txt"));
    EXPECT_EQ(ErrorText([&] { parser.Parse(Path(name)); }).substr(0, 3), "9: ") << name;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  {
    C_TelemetryLogParser parser(Path("output.txt"));
    EXPECT_EQ(ErrorText([&] { parser.Parse(Path("id.log")); }), "none");
    const std::string want = "-1: Could not close file-null-ptr telemetry-parser.cpp:";
    EXPECT_EQ(ErrorText([&] { parser.Close(); }).substr(0, want.size()), want);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(TelemetryParser, BytesReadShortOfTheRecordAreAnError) {
  // The second record repeats the first, so the buffer's leftovers from the
  // first would make a cut copy pass its CRC. Records longer than the stdio
  // buffer, so that the cut shows in the second one.
  const Bytes record = Record(3, 77, Bytes(3000 - 15, 0x5A));
  Bytes twice = record;
  twice.insert(twice.end(), record.begin(), record.end());
  Write("log", twice);
  C_TelemetryLogParser parser(Path("output.txt"));
  std::unique_ptr<T_LogRecord> buffer(new T_LogRecord);
  parser.Open(Path("log"));  // measures the size: two whole records
  ASSERT_EQ(truncate(Path("log").c_str(), twice.size() - 3), 0);  // the file shrinks afterwards
  parser.ReadNextRecord(*buffer);
  const std::string want = "9: Record of 3000 bytes read short by 3 bytes telemetry-parser.cpp:";
  EXPECT_EQ(ErrorText([&] { parser.ReadNextRecord(*buffer); }).substr(0, want.size()), want);
}
