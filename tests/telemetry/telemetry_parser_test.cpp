// The parser's file handling: what it reads, and that it lets go of the log
// file on every path.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "shared/exceptions.h"
#include "shared_test/src/telemetry-parser.h"
#include "telemetry_builder.h"

using namespace ostrel::telemetry;
using namespace telemetry_test;

namespace {

class TelemetryParser : public TempDir {
 protected:
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string Read(const std::string& name) {
    std::ifstream file(Path(name));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Parses the log: its error, or "none", and its three outputs.
  struct T_Outputs {
    std::string Error, Dump, Csv, Out;
  };
  T_Outputs Parse(const Bytes& log) {
    Write("log", log);
    std::ostringstream out;
    std::streambuf* const cout = std::cout.rdbuf(out.rdbuf());
    T_Outputs outputs;
    {
      C_TelemetryLogParser parser(Path("output.txt"));
      outputs.Error = ErrorOf([&] { parser.Parse(Path("log")); });
    }
    std::cout.rdbuf(cout);
    outputs.Dump = Read("res.txt");
    outputs.Csv = Read("output.txt");
    outputs.Out = out.str();
    return outputs;
  }
};

// A data record of its own configs whose sections number and size vary with k.
Bytes VariedRecord(unsigned int k) {
  Bytes sections;
  for (unsigned int n = 0; n < 1 + (k * 37) % 300; ++n) {
    const Bytes values = {static_cast<UINT8>(n), static_cast<UINT8>(k), static_cast<UINT8>(n + k),
                          0, 0x40, static_cast<UINT8>(k % 7), 1};
    const Bytes section = Data(n % 3 == 0 ? 10 : 4, Bytes(values.begin(), values.begin() + (n % 3 == 0 ? 4 : 7)));
    sections.insert(sections.end(), section.begin(), section.end());
  }
  Bytes payload = DataPayload({Config(4, {0x1001, 0x0802, 0x3003}), Config(10, {0x2004})}, {});
  payload.insert(payload.end(), sections.begin(), sections.end());
  return Record(1, 1000 * k, payload);
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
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
    EXPECT_EQ(ErrorOf([&] { parser.Parse(Path(name)); }).substr(0, 3), "9: ") << name;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  {
    C_TelemetryLogParser parser(Path("output.txt"));
    EXPECT_EQ(ErrorOf([&] { parser.Parse(Path("id.log")); }), "none");
    const std::string want = "-1: Could not close file-null-ptr telemetry-parser.cpp:";
    EXPECT_EQ(ErrorOf([&] { parser.Close(); }).substr(0, want.size()), want);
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
  EXPECT_EQ(ErrorOf([&] { parser.ReadNextRecord(*buffer); }).substr(0, want.size()), want);
}

TEST_F(TelemetryParser, DamagedRecordsEndTheParseWithAnErrorOrParse) {
  // Each round damages a few bytes of one record of a good log. Damage behind
  // the length field is sealed with a new CRC, so it reaches the decoder,
  // which must either parse the record or refuse it with error 9, never a
  // CRC error. Damage to the length field, which no CRC covers, breaks the
  // framing of the log: error 9 whenever a byte really changed.
  std::vector<Bytes> records = {
      Record(2, 1, HeaderPayload("Glider", 2,
                                 {Description("Voltage", 0x1002, 3, 0, 0.01, "V"),
                                  Description("Position", 0x6025, 0, 0, 1, "")})),
      Record(1, 1000,
             DataPayload({Config(4, {0x1001, 0x0802, 0x3003}), Config(10, {0x6025, 0x2804}),
                          Config(2, {})},
                         {Data(4, Bytes(9, 1)), Data(10, Bytes(24, 2)), Data(4, Bytes(9, 3)),
                          Data(4, Bytes(9, 4))})),
      Record(1, 2000,
             DataPayload({Config(4, {0x0001}), Config(10, {0x2804})},
                         {Data(4, {7}), Data(10, Bytes(4, 5)), Data(4, {8})})),
      Record(7, 3000, Bytes(5, 9)),
  };
  std::mt19937 rng(420);
  std::ostringstream summary;  // the interval counts of every round
  std::streambuf* const out = std::cout.rdbuf(summary.rdbuf());
  int parsed = 0, refusedByDecoder = 0, framingBroken = 0;
  for (int round = 0; round < 500; ++round) {
    std::vector<Bytes> damaged = records;  // round 0 parses the good log
    const size_t which = rng() % damaged.size();
    Bytes& record = damaged[which];
    const bool lengthField = rng() % 8 == 0;
    for (unsigned int n = round == 0 ? 0 : 1 + rng() % 3; n > 0; --n) {
      const size_t at = lengthField ? rng() % 4 : 4 + rng() % (record.size() - 6);
      record[at] = static_cast<UINT8>(rng());
    }
    if (!lengthField) CRC16_Append(record.data(), static_cast<unsigned int>(record.size()));
    Bytes log;
    for (const Bytes& r : damaged) log.insert(log.end(), r.begin(), r.end());
    Write("log", log);
    C_TelemetryLogParser parser(Path("output.txt"));
    const std::string error = ErrorOf([&] { parser.Parse(Path("log")); });
    const std::string where = "round " + std::to_string(round) + ": " + error;
    if (round == 0 || record == records[which]) {
      EXPECT_EQ(error, "none") << where;
    } else if (lengthField) {
      EXPECT_EQ(error.substr(0, 3), "9: ") << where;
      ++framingBroken;
    } else if (error == "none") {
      ++parsed;
    } else {
      EXPECT_EQ(error.substr(0, 3), "9: ") << where;
      EXPECT_EQ(error.find("CRC error"), std::string::npos) << where;
      ++refusedByDecoder;
    }
  }
  std::cout.rdbuf(out);
  // The damage reached the decoder both ways, and the framing was hit.
  EXPECT_GT(parsed, 0);
  EXPECT_GT(refusedByDecoder, 0);
  EXPECT_GT(framingBroken, 0);
}

TEST_F(TelemetryParser, RecordsDecodedTogetherAreWrittenInTheirOrder) {
  // Each record configures all it uses, so the outputs of the whole log are
  // those of its records parsed one by one, one after the other.
  Bytes log;
  T_Outputs want;
  for (unsigned int k = 0; k < 120; ++k) {
    const Bytes record = k % 17 == 5 ? Record(7, k, Bytes(k, 1)) : VariedRecord(k);
    const T_Outputs one = Parse(record);
    ASSERT_EQ(one.Error, "none") << k;
    want.Dump += one.Dump;
    want.Csv += one.Csv;
    want.Out += one.Out;
    log.insert(log.end(), record.begin(), record.end());
  }
  const T_Outputs all = Parse(log);
  EXPECT_EQ(all.Error, "none");
  EXPECT_TRUE(all.Dump == want.Dump);
  EXPECT_TRUE(all.Csv == want.Csv);
  EXPECT_EQ(all.Out, want.Out);
}

TEST_F(TelemetryParser, TheErrorOfTheFirstBadRecordEndsTheParseWhateverFollows) {
  // Record 40 holds a value whose ID it does not configure; a damaged record
  // follows soon, which the reading thread may meet before the record's
  // decoding fails. The first error holds, with the outputs before it.
  Bytes good, log;
  for (unsigned int k = 0; k < 40; ++k) {
    const Bytes record = VariedRecord(k);
    good.insert(good.end(), record.begin(), record.end());
  }
  const T_Outputs before = Parse(good);
  const Bytes bad = Record(1, 7, DataPayload({Config(4, {0x0001})}, {Data(4, {1}), Data(10, Bytes(4, 2))}));
  Bytes damaged = Record(3, 0, {});
  damaged.back() ^= 1;
  log = good;
  log.insert(log.end(), bad.begin(), bad.end());
  for (unsigned int k = 0; k < 3; ++k) {
    const Bytes record = VariedRecord(k);
    log.insert(log.end(), record.begin(), record.end());
  }
  log.insert(log.end(), damaged.begin(), damaged.end());
  for (int round = 0; round < 20; ++round) {
    const T_Outputs all = Parse(log);
    const std::string want = "-1: No such ID in Config: 0x2004 ";
    ASSERT_EQ(all.Error.substr(0, want.size()), want) << round;
    EXPECT_EQ(all.Csv, before.Csv);
    EXPECT_EQ(all.Out, before.Out);
    const std::string section = "--- Data section. Interval 4 ---\nID: 1, Value = 1; \n"
                                "--- Data section. Interval 10 ---\nID: 8196, Value = 33686018; \n";
    ASSERT_GT(all.Dump.size(), before.Dump.size());
    EXPECT_EQ(all.Dump.substr(0, before.Dump.size()), before.Dump);
    EXPECT_EQ(all.Dump.substr(all.Dump.size() - section.size()), section) << round;
  }
}
