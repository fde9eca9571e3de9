// The telemetry reader's pieces on crafted byte buffers: constant tables,
// value texts, the dump printers, the record decoder's bounds, the CSV view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/exceptions.h"
#include "shared_test/src/log/csv.h"
#include "shared_test/src/log/telemetry-log-record-adapter.h"
#include "shared_test/src/log/telemetry-log-record.h"
#include "shared_test/src/log/telemetry-log-view.h"
#include "shared_test/src/log/telemetry_constants.h"
#include "telemetry_builder.h"

using namespace ostrel::telemetry;
using namespace telemetry_test;

namespace {

std::string Prefix(const std::string& text, const std::string& like) {
  return text.substr(0, like.size());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

E_MEASValueID Id(UINT16 id) { return static_cast<E_MEASValueID>(id); }

}  // namespace

// ---------------------------------------------------------------- tables

TEST(TelemetryTables, IntervalsAndPeriods) {
  const UINT16 periods[] = {1, 2, 5, 10, 20, 50, 100, 200, 250, 500, 1000, 2000, 5000, 10000};
  const UINT16 rates[] = {1000, 500, 200, 100, 50, 20, 10, 5, 4, 2, 1, 1, 1, 1};
  for (int i = 0; i < MEASINTERVAL_COUNT; ++i) {
    EXPECT_EQ(Telemetry_LogPeriodsMS[i], periods[i]) << i;
    EXPECT_EQ(Telemetry_LogIntervals[i], rates[i]) << i;
  }
}

TEST(TelemetryTables, ValueSizesAndTheSizeCodeOfAnId) {
  const std::map<int, int> sizes = {{0, 1}, {1, 1},   {2, 2},   {3, 2},   {4, 4},   {5, 4},
                                    {6, 4}, {12, 20}, {13, 24}, {14, 24}, {16, 64}, {17, 32}};
  for (int code = 0; code < MEASDATASIZE_CODES; ++code) {
    const auto it = sizes.find(code);
    EXPECT_EQ(Telemetry_DataSize[code], it == sizes.end() ? 0 : it->second) << code;
  }
  EXPECT_EQ(MEASDataSizeOf(Id(0x1001)), MEASDataSize_SINT16);
  EXPECT_EQ(MEASDataSizeOf(Id(0x3001)), MEASDataSize_Float);
  EXPECT_EQ(MEASDataSizeOf(Id(0xFFFF)), 31);
}

TEST(TelemetryTables, InvalidDataPatternsFillOnlyTheValueBytes) {
  const Bytes block24 = {0x80, 0x08, 0x00, 0x80, 0x08, 0x00, 0x80, 0x08, 0x00, 0x80, 0x08, 0x00,
                         0x80, 0x08, 0x00, 0x80, 0x08, 0x00, 0x80, 0x08, 0x00, 0x80, 0x08, 0x00};
  Bytes block64(16, 0xFF);
  block64.push_back(0x80);
  block64.insert(block64.end(), 9, 0xFF);
  for (int i = 0; i < 4; ++i) {
    const Bytes part = {0x00, 0x80, 0xFF, 0xFF, 0x80};
    block64.insert(block64.end(), part.begin(), part.end());
    if (i < 3) block64.insert(block64.end(), 6, 0xFF);
  }
  ASSERT_EQ(block64.size(), 64u);
  const std::map<int, Bytes> rows = {{0, {0x80}},          {1, {0xFF}},
                                     {2, {0x00, 0x80}},    {3, {0xFF, 0xFF}},
                                     {4, {0, 0, 0, 0x80}}, {5, {0xFF, 0xFF, 0xFF, 0xFF}},
                                     {13, block24},        {14, block24},
                                     {16, block64},        {17, Bytes(32, 0xFF)}};
  for (int code = 0; code < MEASDATASIZE_CODES; ++code) {
    Bytes want(TELEMETRY_INVALIDDATA_BYTES, 0);
    const auto it = rows.find(code);
    if (it != rows.end()) std::copy(it->second.begin(), it->second.end(), want.begin());
    const Bytes got(Telemetry_InvalidData[code], Telemetry_InvalidData[code] + 64);
    EXPECT_EQ(got, want) << "row " << code;
    for (int i = Telemetry_DataSize[code]; i < 64; ++i) EXPECT_EQ(got[i], 0) << code << ":" << i;
  }
}

// ---------------------------------------------------------------- value texts

TEST(TelemetryValue, TextOfEachSizeCode) {
  struct Case {
    int code;
    Bytes bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, {0x80}, "-128"},
      {0, {0x41}, "65"},  // a number, never a character
      {1, {0xFF}, "255"},
      {2, {0x00, 0x80}, "-32768"},
      {3, {0xFF, 0xFF}, "65535"},
      {3, {0x34, 0x12}, "4660"},  // little-endian
      {4, {0x00, 0x00, 0x00, 0x80}, "-2147483648"},
      {5, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {6, {0x00, 0x00, 0xC0, 0x3F}, "1.5"},
      {6, {0xCD, 0xCC, 0xCC, 0x3D}, "0.1"},          // 0.1f: six significant digits
      {6, {0xA3, 0x79, 0xEB, 0x4C}, "1.23457e+08"},  // 123456789.0f
      {12, Bytes(20, 0x31), ""},
      {16, Bytes(64, 0x31), ""},
      {17, Bytes(32, 0x31), ""},
      {7, {0x31}, ""},
      {31, {0x31}, ""},
  };
  for (const Case& c : cases) {
    std::string text = "old";
    GetValue(text, c.bytes.data(), static_cast<E_MEASDataSize>(c.code));
    EXPECT_EQ(text, c.text) << "code " << c.code;
  }
}

TEST(TelemetryValue, IntegerTextsOfEveryLength) {
  // Integers are made as ten digits, of which the significant ones are
  // moved out: each count of digits, at both of its ends, and both signs.
  int wrong = 0;
  auto check = [&wrong](E_MEASDataSize code, UINT32 bits, long long value) {
    const UINT8 bytes[4] = {static_cast<UINT8>(bits), static_cast<UINT8>(bits >> 8),
                            static_cast<UINT8>(bits >> 16), static_cast<UINT8>(bits >> 24)};
    std::string text;
    GetValue(text, bytes, code);
    if (text != std::to_string(value) && ++wrong <= 10)
      ADD_FAILURE() << "code " << code << ": " << value << " made as " << text;
  };
  for (long long ten = 1; ten <= 10000000000LL; ten *= 10) {
    for (long long v : {ten - 1, ten, ten + 1}) {
      if (v <= 0xFFFFFFFFLL) check(MEASDataSize_UINT32, static_cast<UINT32>(v), v);
      if (v <= 0x7FFFFFFFLL) check(MEASDataSize_SINT32, static_cast<UINT32>(v), v);
      if (v <= 0x80000000LL) check(MEASDataSize_SINT32, static_cast<UINT32>(-v), -v);
      if (v <= 0xFFFF) check(MEASDataSize_UINT16, static_cast<UINT32>(v), v);
      if (v <= 0x8000) check(MEASDataSize_SINT16, static_cast<UINT32>(-v), -v);
      if (v <= 0x80) check(MEASDataSize_SINT8, static_cast<UINT32>(-v), -v);
      if (v <= 0xFF) check(MEASDataSize_UINT8, static_cast<UINT32>(v), v);
    }
  }
  check(MEASDataSize_UINT32, 0xFFFFFFFFu, 0xFFFFFFFFLL);
  check(MEASDataSize_SINT32, 0x7FFFFFFFu, 0x7FFFFFFFLL);
  EXPECT_EQ(wrong, 0);
}

TEST(TelemetryValue, FloatTextsAreThoseOfPrintfG) {
  // The float text is made without the library's conversion for normal
  // floats: it must round exactly as printf's %g does, ties to even, at
  // every exponent and where rounding carries into a new digit.
  std::vector<float> floats;
  for (UINT64 bits = 0; bits < (1ull << 32); bits += 16411) {  // every exponent, both signs
    const UINT32 b = static_cast<UINT32>(bits);
    float f;
    std::memcpy(&f, &b, sizeof f);
    floats.push_back(f);
  }
  for (int k = -45; k <= 38; ++k) {  // around each power of ten: the carry into a new digit
    float f = std::nextafter(static_cast<float>(std::pow(10.0, k)), 0.0f);
    for (int i = 0; i < 64; ++i) f = std::nextafter(f, 0.0f);
    for (int i = 0; i < 160; ++i, f = std::nextafter(f, HUGE_VALF)) floats.push_back(f);
  }
  for (UINT32 i = 0; i < 4000; ++i) {  // exact ties at the seventh digit
    floats.push_back(static_cast<float>(1000000 + 5 * i));
    floats.push_back(static_cast<float>(10000050 + 100 * i));  // the largest values with ties
    floats.push_back(static_cast<float>(100000 + i) + 0.5f);
    floats.push_back((static_cast<float>(100000 + i) + 0.5f) / 1024.0f);
    floats.push_back(static_cast<float>((1000000 + 5 * i) * 1024.0));
  }
  // The floats whose six digits lie nearest a half without being one, at
  // scales of both signs: a reciprocal of the power of ten a few bits too
  // coarse rounds them the wrong way.
  for (UINT32 b : {0x6EE5CA5Bu, 0x0269FA95u, 0x1B0F8E43u, 0x77D09555u, 0x147EB11Au, 0x01E9FA95u,
                   0x7CA7B58Au, 0x117C050Cu, 0x627BE296u, 0x04893092u, 0x1A8F8E43u, 0x5CDE23CEu,
                   0x78FE8434u, 0x0ED19A99u, 0x31E6B4E2u, 0x26C8136Au}) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    floats.push_back(f);
  }
  for (float f : {0.0f, -0.0f, 1e-45f, -1e-40f, 1e38f, 3.4028235e38f, 0.0001f, 0.00001f,
                  999999.5f, 9999995.0f, 100000.0f, 123456.5f}) {
    floats.push_back(f);
  }
  int wrong = 0;
  for (float f : floats) {
    std::string text;
    GetValue(text, &f, MEASDataSize_Float);
    char want[64];
    snprintf(want, sizeof want, "%g", static_cast<double>(f));
    if (text != want && ++wrong <= 10) ADD_FAILURE() << want << " made as " << text;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(TelemetryValue, CallsInARowDoNotMix) {
  const UINT8 a = 7, b[] = {0xFF, 0xFF};
  std::string first, second, third;
  GetValue(first, &a, MEASDataSize_UINT8);
  GetValue(second, b, MEASDataSize_UINT16);
  GetValue(third, b, MEASDataSize_Block20);
  EXPECT_EQ(first + "|" + second + "|" + third, "7|65535|");
}

// ---------------------------------------------------------------- dump printers

TEST(TelemetryDump, RuleLineIs99Characters) {
  EXPECT_EQ(std::string(LOG_DUMP_RULE),
            std::string(39, '-') + " New Record " + std::string(47, '-') + " ");
}

TEST(TelemetryDump, DescriptionTableColumns) {
  const Bytes payload = HeaderPayload(
      "Glider", 3,
      {Description("Voltage", 4097, 3, 0.5, 100, "V"),
       // 26 characters: the ID follows the name directly, later columns still hold
       Description("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0x3001, 255, -1.25e-7, 1234567, "mAh"),
       // name and unit fill their fields without a NUL; nothing after them is read
       Description(std::string(64, 'N'), 65535, 0, 0, 3, "ABCDEFGH")});
  Bytes buffer = payload;
  buffer.insert(buffer.end(), 16, 'X');  // bytes after the last unit field
  std::ostringstream os;
  PrintHeader(os, *reinterpret_cast<const T_RecordHeaderRaw*>(buffer.data()));
  auto pad = [](const std::string& s, size_t col) { return s + std::string(col - s.size(), ' '); };
  const std::string want =
      pad(pad(pad(pad(pad("Name", 20) + "ID", 40) + "Type", 60) + "FactorA", 80) + "FactorM", 100) +
      "Unit\n" +
      pad(pad(pad(pad(pad("Voltage", 20) + "4097", 40) + "3", 60) + "0.5", 80) + "100", 100) +
      "V\n" +
      pad(pad(pad(pad("ABCDEFGHIJKLMNOPQRSTUVWXYZ12289", 40) + "255", 60) + "-1.25e-07", 80) +
              "1.23457e+06",
          100) +
      "mAh\n" + pad(std::string(64, 'N') + "6553500", 80) + pad("3", 20) + "ABCDEFGH\n";
  EXPECT_EQ(os.str(), want);
}

TEST(TelemetryDump, HeaderWithoutDescriptionsWritesOnlyTheTitle) {
  const Bytes payload = HeaderPayload("M", 0, {});
  std::ostringstream os;
  PrintHeader(os, *reinterpret_cast<const T_RecordHeaderRaw*>(payload.data()));
  EXPECT_EQ(os.str(),
            "Name                ID                  Type                FactorA   "
            "          FactorM             Unit\n");
}

TEST(TelemetryDump, ConfigAndDataSections) {
  T_AdaptorConfigSection config;
  config.Interval = MEASInterval_1Hz;
  config.IDs = {Id(4097)};
  T_AdaptorConfigSection two;
  two.Interval = MEASInterval_50Hz;
  two.IDs = {Id(1), Id(0x3001)};
  T_AdaptorDataSection data;
  data.Interval = MEASInterval_20Hz;
  data.Values = {{Id(0x0801), "7"}, {Id(0x6001), ""}, {Id(1), std::string(20, 'x')}};
  T_AdaptorDataSection other = data;  // the same interval with other IDs
  other.Values = {{Id(0x0801), "8"}, {Id(0x0802), "9"}, {Id(3), "-1"}};
  T_AdaptorDataSection empty;
  empty.Interval = MEASInterval_1000Hz;
  std::ostringstream os;
  os << config << two << data << other << data << empty;
  EXPECT_EQ(os.str(),
            "--- Config interval 10 ---\nCount: 1\nInterval: 10\nIDs: 4097, \n"
            "--- Config interval 4 ---\nCount: 2\nInterval: 4\nIDs: 1, 12289, \n"
            "--- Data section. Interval 5 ---\nID: 2049, Value = 7; ID: 24577, Value = ; "
            "ID: 1, Value = xxxxxxxxxxxxxxxxxxxx; \n"
            "--- Data section. Interval 5 ---\nID: 2049, Value = 8; ID: 2050, Value = 9; "
            "ID: 3, Value = -1; \n"
            "--- Data section. Interval 5 ---\nID: 2049, Value = 7; ID: 24577, Value = ; "
            "ID: 1, Value = xxxxxxxxxxxxxxxxxxxx; \n"
            "--- Data section. Interval 0 ---\n\n");

  // A config section of more IDs than one piece of its text holds.
  T_AdaptorConfigSection many;
  many.Interval = MEASInterval_Invalid;
  std::string ids;
  for (unsigned int id = 65535; id > 64535; --id) {
    many.IDs.push_back(Id(static_cast<UINT16>(id)));
    ids += std::to_string(id) + ", ";
  }
  std::ostringstream long_text;
  long_text << many;
  EXPECT_EQ(long_text.str(),
            "--- Config interval 255 ---\nCount: 1000\nInterval: 255\nIDs: " + ids + "\n");
}

// A section's format, made once for the IDs of its interval, writes what the
// section printer writes for the values read one by one, and tells where
// each value's text lies: for sections of every kind of value, none, an ID
// twice and as many values as a format takes.
TEST(TelemetryDump, ASectionFormatWritesWhatTheSectionPrinterWrites) {
  std::vector<std::vector<UINT16>> lists = {
      {},
      {0x0801},
      {0x0001, 0x0802, 0x1003, 0x1804, 0x2005, 0x2806, 0x3007, 0x3808, 0x6009, 0x800A, 0xF80B},
      {0x3001, 0x3001, 0x0000, 0xFFFF},
  };
  lists.emplace_back();
  for (size_t i = 0; i < C_SectionFormat::MAX_VALUES; ++i)
    lists.back().push_back(static_cast<UINT16>((i % 7) << 11 | (65535 - i) % 2048));
  UINT32 seed = 420;
  for (const auto& list : lists) {
    for (int interval : {0, 5, 255}) {
      std::vector<E_MEASValueID> ids;
      for (UINT16 id : list) ids.push_back(Id(id));
      std::vector<UINT8> bytes;  // the values, of every length, over their whole range
      T_AdaptorDataSection section;
      section.Interval = static_cast<E_MeasInterval>(interval);
      for (E_MEASValueID id : ids) {
        const size_t at = bytes.size();
        for (unsigned int i = 0; i < Telemetry_DataSize[MEASDataSizeOf(id)]; ++i) {
          seed = seed * 1103515245u + 12345u;
          bytes.push_back(static_cast<UINT8>(seed >> 23));
        }
        bytes.resize(at + 64);  // room for reading a value of any code
        T_ValueText text;
        GetValue(text, bytes.data() + at, MEASDataSizeOf(id));
        bytes.resize(at + Telemetry_DataSize[MEASDataSizeOf(id)]);
        section.Values.emplace_back(id, text);
      }
      std::vector<char> want(DataSectionTextBound(section));
      want.resize(static_cast<size_t>(FormatDataSection(want.data(), section) - want.data()));

      C_SectionFormat format;
      format.Make(section.Interval, &ids);
      EXPECT_TRUE(format.MadeFor(section.Interval, &ids));
      EXPECT_EQ(format.Values(), ids.size());
      EXPECT_EQ(format.Needed(), LOGRECORD_DATA_SECTION_HEADER + bytes.size());
      bytes.resize(bytes.size() + 64);
      // Exactly the room it asks for: the sanitizer build sees any write or
      // read past it.
      std::vector<char> got(format.TextBound());
      std::vector<T_TextRef> texts(ids.size());
      const char* end = format.Format(got.data(), bytes.data(), texts.data());
      const std::string where = "interval " + std::to_string(interval) + ", " +
                                std::to_string(ids.size()) + " values";
      EXPECT_EQ(std::string(static_cast<const char*>(got.data()), end), std::string(want.begin(), want.end()))
          << where;
      for (size_t i = 0; i < ids.size(); ++i) {
        char copy[T_ValueText::CAPACITY];
        std::memcpy(copy, texts[i].Text, sizeof copy);  // as much may be read
        EXPECT_EQ(std::string(copy, texts[i].Size), section.Values[i].second.str()) << where << i;
      }
    }
  }
  // Made for an interval's IDs, and for nothing else.
  const std::vector<E_MEASValueID> ids = {Id(0x0801), Id(0x1002)}, other = {Id(0x0801)}, none;
  C_SectionFormat format;
  EXPECT_FALSE(format.MadeFor(MEASInterval_50Hz, nullptr));
  format.Make(MEASInterval_50Hz, &ids);
  EXPECT_TRUE(format.MadeFor(MEASInterval_50Hz, &ids));
  EXPECT_FALSE(format.MadeFor(MEASInterval_20Hz, &ids));
  EXPECT_FALSE(format.MadeFor(MEASInterval_50Hz, &other));
  EXPECT_FALSE(format.MadeFor(MEASInterval_50Hz, nullptr));
  format.Make(MEASInterval_50Hz, nullptr);
  EXPECT_TRUE(format.MadeFor(MEASInterval_50Hz, nullptr));
  EXPECT_TRUE(format.MadeFor(MEASInterval_50Hz, &none));
  EXPECT_EQ(format.Needed(), LOGRECORD_DATA_SECTION_HEADER);
  const std::vector<E_MEASValueID> many(C_SectionFormat::MAX_VALUES + 1, Id(0x0801));
  EXPECT_THROW(format.Make(MEASInterval_50Hz, &many), std::length_error);
}

// ---------------------------------------------------------------- record decoder

TEST(TelemetryDecoder, RecordLengthLimits) {
  const struct {
    UINT32 length;
    const char* error;
  } cases[] = {
      {0, "9: Record length 0 outside 15 to 415420"},
      {14, "9: Record length 14 outside 15 to 415420"},
      {15, "none"},
      {415420, "none"},
      {415421, "9: Record length 415421 outside 15 to 415420"},
      {0xFFFFFFFF, "9: Record length 4294967295 outside 15 to 415420"},
  };
  for (const auto& c : cases) {
    const std::string got = ErrorOf([&] { CheckRecordLength(c.length); });
    EXPECT_EQ(got.substr(0, got.find(" telemetry-log-record.cpp:")), c.error) << c.length;
    if (got != "none") {
      EXPECT_NE(got.find(" telemetry-log-record.cpp:"), std::string::npos);
    }
  }
}

TEST(TelemetryDecoder, CrcCoversTheWholeRecord) {
  const Bytes empty = Record(3, 0x0102030405060708ull, {});  // 15 bytes: no payload
  ASSERT_EQ(empty.size(), 15u);
  EXPECT_EQ(ErrorOf([&] { CheckRecordCrc(*InBuffer(empty)); }), "none");
  for (size_t i = 4; i < empty.size(); ++i) {  // every byte after the length
    Bytes bad = empty;
    bad[i] ^= 0x01;
    EXPECT_EQ(Prefix(ErrorOf([&] { CheckRecordCrc(*InBuffer(bad)); }), "9: CRC error "),
              "9: CRC error ")
        << "byte " << i;
  }
}

TEST(TelemetryDecoder, HeaderRecordMustHoldItsDescriptions) {
  const Bytes one = Description("A", 1, 0, 0, 0, "");
  EXPECT_EQ(CheckHeaderRecord(*InBuffer(Record(2, 0, HeaderPayload("M", 0, {})))), 0);
  EXPECT_EQ(CheckHeaderRecord(*InBuffer(Record(2, 0, HeaderPayload("M", 2, {one, one})))), 2);
  Bytes shortOne = HeaderPayload("M", 2, {one, one});
  shortOne.pop_back();
  const std::string tooShort = "9: Header record of 454 bytes too short for 2 descriptions ";
  EXPECT_EQ(
      Prefix(ErrorOf([&] { CheckHeaderRecord(*InBuffer(Record(2, 0, shortOne))); }), tooShort),
      tooShort);
  Bytes noCount(257, 0);  // the record ends inside the count field
  const std::string noRoom = "9: Header record of 272 bytes shorter than 273 ";
  EXPECT_EQ(Prefix(ErrorOf([&] { CheckHeaderRecord(*InBuffer(Record(2, 0, noCount))); }), noRoom),
            noRoom);
}

TEST(TelemetryDecoder, DataRecordSectionsStayInsideTheRecord) {
  // One config of interval 5 with IDs of 1, 2 and 4 bytes: values take 7 bytes.
  const Bytes config = Config(5, {0x0801, 0x1002, 0x2803});
  const Bytes values = {0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    Bytes payload;
    const char* error;  // start of the error text, or "none"
  };
  Bytes cutConfig = {1};
  Put(cutConfig, 3, 2);
  cutConfig.push_back(5);
  Put(cutConfig, 0x0801, 2);  // two of three IDs missing
  Bytes padded = values;
  padded.push_back(0xAA);
  padded.push_back(0xBB);
  const Case cases[] = {
      {"no payload", {}, "9: Data record of 15 bytes shorter than 16"},
      {"count only", {0}, "none"},
      {"config header past end", {1, 0x01, 0x00}, "9: Config section at offset 14 runs past"},
      {"config IDs past end", cutConfig, "9: Config section at offset 14 with 3 IDs runs past"},
      {"more configs than bytes", {3, 0, 0, 5}, "9: Config section at offset 17 runs past"},
      {"exact sections", DataPayload({config}, {Data(5, values), Data(5, values)}), "none"},
      {"longer section skipped by its length", DataPayload({config}, {Data(5, padded)}), "none"},
      {"length past the record end", DataPayload({config}, {Data(5, values, 14)}),
       "9: Data section at offset 23 of length 14 runs past"},
      {"shorter than header and values", DataPayload({config}, {Data(5, values, 11)}),
       "9: Data section at offset 23 of length 11 shorter than its 12 bytes"},
      {"shorter than its header", DataPayload({config}, {Data(9, {0, 0, 0}, 4)}),
       "9: Data section at offset 23 of length 4 shorter than its 5 bytes"},
      {"section header cut", DataPayload({config}, {Bytes{12, 0, 0, 0}}),
       "9: Data section at offset 23 runs past"},
      {"huge length", DataPayload({config}, {Data(5, values, 0xFFFFFFF0)}),
       "9: Data section at offset 23 of length 4294967280 runs past"},
  };
  for (const Case& c : cases) {
    const auto record = InBuffer(Record(1, 1000, c.payload));
    const std::string got = ErrorOf([&] {
      T_ConfigMap configs;
      const UINT8 count = CheckDataRecord(*record);
      UINT32 offset = LOGRECORD_DATA_FIRST_CONFIG;
      for (UINT8 i = 0; i < count; ++i) {
        T_AdaptorConfigSection section;
        offset = ReadConfigSection(*record, offset, section);
        configs[section.Interval] = section;
      }
      T_AdaptorDataSection data;
      int guard = 0;
      while (offset < record->Length - 2 && ++guard < 100)
        offset = ReadDataSection(*record, offset, configs, data);
      ASSERT_EQ(offset, record->Length - 2u);
    });
    EXPECT_EQ(Prefix(got, c.error), c.error) << c.name;
  }
}

TEST(TelemetryDecoder, DataSectionLengthZeroIsAnError) {
  const Bytes payload = DataPayload({}, {Bytes{0, 0, 0, 0, 5, 9, 9}});
  const auto record = InBuffer(Record(1, 0, payload));
  T_AdaptorDataSection data;
  const std::string got = ErrorOf([&] { ReadDataSection(*record, 14, T_ConfigMap(), data); });
  const std::string want = "9: Data section at offset 14 of length 0 shorter than its 5 bytes";
  EXPECT_EQ(Prefix(got, want), want);
}

TEST(TelemetryDecoder, ValuesFollowTheConfiguredOrderAndSizes) {
  // A float takes four bytes: the value after it starts four bytes later.
  // The section is three bytes longer than its values.
  const Bytes values = {0x00, 0x00, 0xC0, 0x3F, 0xFE, 0xFF, 0x80, 1, 2, 3};
  const Bytes payload =
      DataPayload({Config(7, {0x3001, 0x1002, 0x0003, 0x3804})}, {Data(7, values)});
  const auto record = InBuffer(Record(1, 0, payload));
  T_ConfigMap configs;
  T_AdaptorConfigSection config;
  EXPECT_EQ(ReadConfigSection(*record, 14, config), 25u);
  configs[config.Interval] = config;
  T_AdaptorDataSection data;
  EXPECT_EQ(ReadDataSection(*record, 25, configs, data), 40u);  // by the section's length
  EXPECT_EQ(data.Interval, MEASInterval_5Hz);
  EXPECT_EQ(data.Length, 15u);
  const decltype(data.Values) want = {
      {Id(0x3001), "1.5"}, {Id(0x1002), "-2"}, {Id(0x0003), "-128"}, {Id(0x3804), ""}};
  EXPECT_EQ(data.Values, want);
  // An interval without a config: a section of no values, skipped by its length.
  EXPECT_EQ(ReadDataSection(*record, 25, T_ConfigMap(), data), 40u);
  EXPECT_TRUE(data.Values.empty());
}

// ---------------------------------------------------------------- CSV view

TEST(TelemetryCsv, EveryCellEndsInAComma) {
  ostrel::C_CSVRow row(3);
  row[0] = "1000";
  row[1] = "7";
  row[2] = "12";
  ostrel::C_CSVRow longer(3);  // cells longer than a few characters too
  longer[0] = std::string(15, 'a');
  longer[1] = std::string(16, 'b');
  longer[2] = std::string(40, 'c');
  std::ostringstream os;
  os << row << ostrel::C_CSVRow(1) << ostrel::C_CSVRow() << longer;
  EXPECT_EQ(os.str(), "1000,7,12,\n,\n\n" + std::string(15, 'a') + "," + std::string(16, 'b') +
                          "," + std::string(40, 'c') + ",\n");
}

TEST(TelemetryInterval, PeriodOfEachInterval) {
  const struct {
    int interval;
    UINT64 period;
  } cases[] = {{0, 0},   {3, 0},     {4, 20},    {5, 50},    {6, 100},    {7, 200}, {8, 250},
               {9, 500}, {10, 1000}, {11, 2000}, {12, 5000}, {13, 10000}, {14, 0},  {255, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TimeOfInterval(static_cast<E_MeasInterval>(c.interval)), c.period) << c.interval;
    if (c.period != 0) {
      EXPECT_EQ(IntervalForTimeout(c.period), c.interval);
    }
  }
  EXPECT_EQ(IntervalForTimeout(250), MEASInterval_4Hz);
  for (UINT64 none : {0ull, 1ull, 2ull, 5ull, 10ull, 300ull, 10001ull})
    EXPECT_EQ(IntervalForTimeout(none), MEASInterval_Invalid) << none;
  EXPECT_EQ(g_LUTInterval.size(), 10u);
}

namespace {
T_AdaptorConfigSection ConfigOf(int interval, std::initializer_list<UINT16> ids) {
  T_AdaptorConfigSection c;
  c.Interval = static_cast<E_MeasInterval>(interval);
  for (UINT16 id : ids) c.IDs.push_back(Id(id));
  return c;
}
T_AdaptorDataSection DataOf(int interval,
                            std::initializer_list<std::pair<UINT16, const char*>> values) {
  T_AdaptorDataSection d;
  d.Interval = static_cast<E_MeasInterval>(interval);
  for (const auto& v : values) d.Values.emplace_back(Id(v.first), v.second);
  return d;
}
}  // namespace

using TelemetryView = TempDir;

TEST_F(TelemetryView, OneTablePerRecordWithColumnsInFirstSeenOrder) {
  { std::ofstream(Path("output.txt")) << "old content\n"; }
  C_TelemetryParseView view(Path("output.txt"));
  EXPECT_EQ(ReadFile(Path("output.txt")), "");  // construction empties the file

  view.NewRecord(5000);
  view.Add(ConfigOf(5, {0x0801, 0x1002}));
  view.Add(ConfigOf(10, {0x2003, 0x0801}));  // 0x801 keeps its column
  EXPECT_EQ(view.IndexOf(Id(0x1002)), 2u);
  view.Append(DataOf(5, {{0x0801, "1"}, {0x1002, "-2"}}), 5050);
  view.Append(DataOf(10, {{0x2003, "3"}, {0x0801, "4"}}), 6000);
  view.Dump();

  view.NewRecord(18446744073709551615ull);  // the largest time, in full
  view.Add(ConfigOf(10, {0x2003}));         // columns count from 1 again
  view.Append(DataOf(10, {{0x2003, "9"}}), 18446744073709551615ull);
  view.Dump();

  view.NewRecord(7);  // no config and no data sections
  view.Dump();

  view.NewRecord(8);  // config sections, no data sections
  view.Add(ConfigOf(4, {0x0001, 0xF802}));
  view.Dump();

  EXPECT_EQ(ReadFile(Path("output.txt")),
            "5000\\ID,0x801,0x1002,0x2003,\n\n"
            "5050,1,-2,,\n"
            "6000,4,,3,\n"
            "18446744073709551615\\ID,0x2003,\n\n"
            "18446744073709551615,9,\n"
            "7\\ID,\n\n"
            "8\\ID,0x1,0xF802,\n\n");
}

TEST_F(TelemetryView, EachTableHasItsOwnColumnsForTheSameSections) {
  // The same sections in three records whose config sections number their
  // IDs differently: every row follows its own record's columns, and holds
  // nothing of the rows of an earlier table.
  C_TelemetryParseView view(Path("output.txt"));
  view.NewRecord(100);
  view.Add(ConfigOf(5, {0x0801, 0x1002}));
  view.Append(DataOf(5, {{0x0801, "1"}, {0x1002, "2"}}), 150);
  view.Append(DataOf(5, {{0x0801, "3"}, {0x1002, "4"}}), 200);
  view.Dump();
  view.NewRecord(300);
  view.Add(ConfigOf(10, {0x2003}));
  view.Add(ConfigOf(5, {0x1002, 0x0801}));
  view.Append(DataOf(5, {{0x0801, "5"}, {0x1002, "6"}}), 350);
  view.Append(DataOf(10, {{0x2003, "7"}}), 1300);
  view.Dump();
  view.NewRecord(400);
  view.Add(ConfigOf(5, {0x0801}));
  view.Append(DataOf(5, {{0x0801, "8"}}), 450);
  view.Dump();
  EXPECT_EQ(ReadFile(Path("output.txt")),
            "100\\ID,0x801,0x1002,\n\n150,1,2,\n200,3,4,\n"
            "300\\ID,0x2003,0x1002,0x801,\n\n350,,6,5,\n1300,7,,,\n"
            "400\\ID,0x801,\n\n450,8,\n");
}

TEST_F(TelemetryView, AnIdWithoutAColumnLeavesTheTableUnwritten) {
  C_TelemetryParseView view(Path("output.txt"));
  view.NewRecord(1);
  view.Add(ConfigOf(5, {0x0801}));
  view.Append(DataOf(5, {{0x0801, "1"}}), 51);
  view.Dump();
  view.NewRecord(2);
  view.Add(ConfigOf(5, {0x0801}));
  const std::string got = ErrorOf([&] {
    view.Append(DataOf(5, {{0x0801, "1"}, {0xABCD, "2"}}), 52);
  });
  const std::string want = "-1: No such ID in Config: 0xABCD telemetry-log-view.cpp:";
  EXPECT_EQ(Prefix(got, want), want);
  EXPECT_EQ(ReadFile(Path("output.txt")), "1\\ID,0x801,\n\n51,1,\n");
}

TEST_F(TelemetryView, AFileThatCannotBeOpenedRaisesNothingAndKeepsItsFirstFailure) {
  C_TelemetryParseView view(Path("missing/output.txt"));
  view.NewRecord(1);
  view.Add(ConfigOf(5, {0x0801}));
  view.Append(DataOf(5, {{0x0801, "1"}}), 51);
  EXPECT_EQ(ErrorOf([&] { view.Dump(); }), "none");
  // The constructor's open and the table's both failed: the first is told, once.
  EXPECT_EQ(view.Output()->Loss().Take(), "cannot open it: No such file or directory");
  EXPECT_EQ(view.Output()->Loss().Take(), "");
}

// Rows of one interval are filled by what its earlier sections found; a
// section that differs in any way (its IDs, their order, an ID twice, the
// columns grown, another table, a refused ID) must still get its own row.
TEST_F(TelemetryView, EveryRowFollowsItsOwnSectionsIds) {
  C_TelemetryParseView view(Path("output.txt"));
  view.NewRecord(10000);
  view.Add(ConfigOf(5, {0x0801, 0x1002, 0x2003}));
  view.Append(DataOf(5, {{0x0801, "1"}, {0x1002, "2"}}), 10050);
  view.Append(DataOf(5, {{0x0801, "3"}, {0x1002, "4"}}), 10100);
  view.Append(DataOf(5, {{0x1002, "5"}, {0x0801, "6"}}), 10150);   // order changed
  view.Append(DataOf(5, {{0x2003, "7"}, {0x2003, "8"}}), 10200);   // the later value holds
  view.Append(DataOf(5, {{0x2003, "9"}}), 10250);
  const std::string refused =
      ErrorOf([&] { view.Append(DataOf(5, {{0x2003, "x"}, {0x7777, "y"}}), 10300); });
  EXPECT_EQ(refused.substr(0, 35), "-1: No such ID in Config: 0x7777 te");
  view.Append(DataOf(5, {{0x2003, "10"}}), 10300);
  view.Add(ConfigOf(6, {0x0004}));  // one more column after rows were made
  view.Append(DataOf(5, {{0x2003, "11"}}), 10350);
  view.Append(DataOf(6, {}), 99999);
  view.Dump();
  view.NewRecord(20000);  // the same IDs in other columns
  view.Add(ConfigOf(5, {0x2003, 0x0801, 0x1002}));
  view.Append(DataOf(5, {{0x2003, "12"}}), 20050);
  view.Dump();
  EXPECT_EQ(ReadFile(Path("output.txt")),
            "10000\\ID,0x801,0x1002,0x2003,0x4,\n\n"
            "10050,1,2,,\n"
            "10100,3,4,,\n"
            "10150,6,5,,\n"
            "10200,,,8,\n"
            "10250,,,9,\n"
            "10300,,,10,\n"
            "10350,,,11,,\n"
            "99999,,,,,\n"
            "20000\\ID,0x2003,0x801,0x1002,\n\n"
            "20050,12,,,\n");
}

// Rows made from the texts of a formatted section are those of the same
// section read value by value, whatever the IDs: an ID twice, one without a
// column (refused, nothing written), none, other IDs for the same interval
// in the next table, the same IDs in other columns of a later table.
TEST_F(TelemetryView, RowsOfFormattedSectionsAreThoseOfTheSectionsReadValueByValue) {
  struct Step {
    UINT64 record;  // a new table first, when not 0
    std::vector<T_AdaptorConfigSection> configs;
    int interval;
    std::vector<UINT16> ids;
    bool refused;
  };
  const std::vector<Step> steps = {
      {1000, {ConfigOf(5, {0x0801, 0x1002}), ConfigOf(10, {0x2003})}, 5, {0x0801, 0x1002}, false},
      {0, {}, 5, {0x0801, 0x1002}, false},
      {0, {}, 5, {0x1002}, false},
      {0, {}, 10, {0x2003}, false},
      {0, {}, 4, {}, false},
      {2000, {ConfigOf(5, {0x2003, 0x1002, 0x0801})}, 5, {0x0801, 0x2003, 0x0801}, false},
      {0, {}, 5, {0x0801, 0x2003, 0x0801}, false},
      {0, {}, 6, {0x1002, 0x7777}, true},
      {3000, {ConfigOf(5, {0x1002})}, 5, {0x1002}, false},
      // the same IDs: in another column of as many, in the same column of
      // more, then in the same columns again
      {4000, {ConfigOf(10, {0x2003}), ConfigOf(5, {0x1002})}, 5, {0x1002}, false},
      {5000, {ConfigOf(5, {0x1002}), ConfigOf(10, {0x2003})}, 5, {0x1002}, false},
      {6000, {ConfigOf(5, {0x1002}), ConfigOf(10, {0x2003, 0x0801})}, 5, {0x1002}, false},
      {7000, {ConfigOf(5, {0x1002}), ConfigOf(10, {0x2003, 0x0801})}, 5, {0x1002}, false},
  };
  C_TelemetryParseView planned(Path("planned.txt")), read(Path("read.txt"));
  std::vector<std::vector<E_MEASValueID>> lists(steps.size());  // kept while their table lasts
  int value = 0;
  for (size_t n = 0; n < steps.size(); ++n) {
    const Step& step = steps[n];
    if (step.record != 0) {
      if (n > 0) {
        planned.Dump();
        read.Dump();
      }
      for (C_TelemetryParseView* view : {&planned, &read}) {
        view->NewRecord(step.record);
        for (const auto& config : step.configs) view->Add(config);
      }
    }
    T_AdaptorDataSection section;
    section.Interval = static_cast<E_MeasInterval>(step.interval);
    for (UINT16 id : step.ids) {
      lists[n].push_back(Id(id));
      section.Values.emplace_back(Id(id), std::to_string(++value));
    }
    std::vector<T_TextRef> refs;
    for (const auto& v : section.Values) refs.push_back({v.second.data(), v.second.size()});
    for (int twice = 0; twice < 2; ++twice) {  // the second row from the plan kept
      const std::string a = ErrorOf([&] {
        planned.Append(planned.RowPlan(section.Interval, lists[n]), refs.data(),
                       step.record + n * 10 + twice);
      });
      const std::string b = ErrorOf([&] { read.Append(section, step.record + n * 10 + twice); });
      EXPECT_EQ(a, b) << "step " << n;
      EXPECT_EQ(a.substr(0, 35), step.refused ? "-1: No such ID in Config: 0x7777 te" : "none");
    }
  }
  planned.Dump();
  read.Dump();
  const std::string want = ReadFile(Path("read.txt"));
  EXPECT_EQ(ReadFile(Path("planned.txt")), want);
  EXPECT_EQ(Prefix(want, "1000\\ID,0x801,0x1002,0x2003,\n\n1000,1,2,,\n1001,1,2,,\n"),
            "1000\\ID,0x801,0x1002,0x2003,\n\n1000,1,2,,\n1001,1,2,,\n");
}

// A section of more values than the view keeps row plans for is placed
// value by value, with the same result.
TEST_F(TelemetryView, ASectionOfManyValuesFillsItsRowToo) {
  C_TelemetryParseView view(Path("output.txt"));
  T_AdaptorConfigSection config;
  config.Interval = static_cast<E_MeasInterval>(5);
  T_AdaptorDataSection data;
  data.Interval = config.Interval;
  std::string header = "1\\ID,", row = "2,";
  for (unsigned int i = 0; i < 3000; ++i) {
    const UINT16 id = static_cast<UINT16>(0x1000 + i);
    config.IDs.push_back(Id(id));
    char hex[16];
    snprintf(hex, sizeof hex, "0x%X,", id);
    header += hex;
    if (i % 2 == 0) continue;  // every other column stays empty
    data.Values.emplace_back(Id(id), std::to_string(i));
    row += std::to_string(i);
  }
  for (unsigned int i = 0; i < 3000; ++i) row += i % 2 == 0 ? "," : "";
  view.NewRecord(1);
  view.Add(config);
  view.Append(data, 2);
  view.Dump();
  // the expected row: value i in column i + 1, each cell ending in a comma
  std::string want = "2,";
  for (unsigned int i = 0; i < 3000; ++i) want += (i % 2 == 0 ? "" : std::to_string(i)) + ",";
  EXPECT_EQ(ReadFile(Path("output.txt")), header + "\n\n" + want + "\n");
}
