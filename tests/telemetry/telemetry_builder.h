// Builds telemetry log records byte by byte for the tests.
#ifndef HX420_TESTS_TELEMETRY_BUILDER_H
#define HX420_TESTS_TELEMETRY_BUILDER_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/types.h"
#include "shared/crc.h"
#include "shared/exceptions.h"
#include "shared_test/src/log/telemetry-log-record.h"

namespace telemetry_test {

typedef std::vector<UINT8> Bytes;

// Runs f and returns the C_MsgException it throws as "number: text", or
// "none" when it throws nothing.
template <typename F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const ostrel::C_MsgException& e) {
    return std::to_string(e.err()) + ": " + e.what();
  }
  return "none";
}

inline void Put(Bytes& b, UINT64 value, int size) {
  for (int i = 0; i < size; ++i) b.push_back(static_cast<UINT8>(value >> (8 * i)));
}
inline void PutDouble(Bytes& b, double value) {
  UINT64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  Put(b, bits, 8);
}
inline void PutFloat(Bytes& b, float value) {
  UINT32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  Put(b, bits, 4);
}
// A text field of width bytes: the text, then NULs (none when it fills the field).
inline void PutText(Bytes& b, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(i < text.size() ? text[i] : 0);
}

// A record of the given type and time around payload, with its length and
// a valid CRC.
inline Bytes Record(UINT8 type, UINT64 time, const Bytes& payload) {
  Bytes b;
  const UINT32 length = static_cast<UINT32>(13 + payload.size() + 2);
  Put(b, length, 4);
  Put(b, time, 8);
  b.push_back(type);
  b.insert(b.end(), payload.begin(), payload.end());
  b.resize(length);
  CRC16_Append(b.data(), length);
  return b;
}

inline Bytes Config(UINT8 interval, std::initializer_list<UINT16> ids) {
  Bytes b;
  Put(b, ids.size(), 2);
  b.push_back(interval);
  for (UINT16 id : ids) Put(b, id, 2);
  return b;
}

// A data section around its value bytes; length 0 means the true length.
inline Bytes Data(UINT8 interval, const Bytes& values, UINT32 length = 0) {
  Bytes b;
  Put(b, length != 0 ? length : 5 + values.size(), 4);
  b.push_back(interval);
  b.insert(b.end(), values.begin(), values.end());
  return b;
}

// A data record payload: the config count, the configs, the data sections.
inline Bytes DataPayload(std::initializer_list<Bytes> configs, std::initializer_list<Bytes> data) {
  Bytes b;
  b.push_back(static_cast<UINT8>(configs.size()));
  for (const Bytes& c : configs) b.insert(b.end(), c.begin(), c.end());
  for (const Bytes& d : data) b.insert(b.end(), d.begin(), d.end());
  return b;
}

inline Bytes Description(const std::string& name, UINT16 id, UINT8 type, double factorA,
                         double factorM, const std::string& unit) {
  Bytes b;
  PutText(b, name, 64);
  Put(b, id, 2);
  b.push_back(type);
  PutDouble(b, factorA);
  PutDouble(b, factorM);
  PutText(b, unit, 8);
  return b;
}

inline Bytes HeaderPayload(const std::string& model, UINT16 count,
                           std::initializer_list<Bytes> descriptions) {
  Bytes b;
  PutText(b, model, 256);
  Put(b, count, 2);
  for (const Bytes& d : descriptions) b.insert(b.end(), d.begin(), d.end());
  return b;
}

// The record in a reader's buffer, with the buffer's other bytes set to
// fill so that reads past the record show.
inline std::unique_ptr<ostrel::telemetry::T_LogRecord> InBuffer(const Bytes& record,
                                                                UINT8 fill = 0xEE) {
  std::unique_ptr<ostrel::telemetry::T_LogRecord> r(new ostrel::telemetry::T_LogRecord);
  std::memset(r->Bytes(), fill, sizeof *r);
  std::memcpy(r->Bytes(), record.data(), record.size());
  return r;
}

// A directory under /tmp of the test's own, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/hx420-telemetry-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    m_Dir = name;
  }
  void TearDown() override { std::system(("rm -rf '" + m_Dir + "'").c_str()); }
  std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
  std::string m_Dir;
};

}  // namespace telemetry_test

#endif
