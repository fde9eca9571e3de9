// Telemetry log benchmark helper.
//   telemetry_log generate FILE MIB [SHAPE [VALUES]]
//                                    writes a header record and data records
//                                    until the file holds at least MIB MiB.
//                                    SHAPE "large" (default): records of 10 s,
//                                    three intervals, about 12 kB each;
//                                    "small": records of 1.2 kB, two
//                                    intervals of 60 sections each. VALUES
//                                    "few" (default): values of a few digits;
//                                    "full": over their whole range (finite
//                                    floats of any exponent)
//   telemetry_log read FILE          reads every record with one read into
//                                    one buffer and checks its CRC
//   telemetry_log floor FILE OUT1 BYTES1 OUT2 BYTES2
//                                    the floor of parse-log: reads and checks
//                                    as read does and, as the log goes by,
//                                    writes BYTES1 bytes to OUT1 in 1 MiB
//                                    writes, and BYTES2 bytes to OUT2 in one
//                                    open, append and close per data record
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/types.h"
#include "shared/crc.h"

namespace {

const UINT32 MAX_RECORD = 415420;

struct Writer {
  std::vector<UINT8> b;
  void Put(UINT64 v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<UINT8>(v >> (8 * i)));
  }
  void Text(const char* s, size_t width) {
    const size_t n = strnlen(s, width);
    b.insert(b.end(), s, s + n);
    b.insert(b.end(), width - n, 0);
  }
};

// Seals b (which starts with room for the length) as a record.
void Seal(std::vector<UINT8>& b) {
  b.resize(b.size() + 2);
  const UINT32 length = static_cast<UINT32>(b.size());
  for (int i = 0; i < 4; ++i) b[i] = static_cast<UINT8>(length >> (8 * i));
  CRC16_Append(b.data(), length);
}

struct Interval {
  UINT8 interval;
  UINT32 periodMs;
  std::vector<UINT16> ids;  // size code in bits 11 to 15
};

// The shape of the data records: the intervals, and the time one record
// covers.
struct Shape {
  std::vector<Interval> layout;
  UINT32 recordMs;
};

// "large": ten seconds of a model's telemetry a record: 50 Hz stick and
// link values, 10 Hz receiver values, 1 Hz battery and GPS values.
// "small": 1.2 s a record, 60 sections of each of two intervals of two
// values each.
const Shape* ShapeNamed(const std::string& name) {
  static const Shape large = {{
                                  {4, 20, {0x1001, 0x1002, 0x1003, 0x1004, 0x0805, 0x0006, 0x1807, 0x1808}},
                                  {6, 100, {0x2011, 0x2812, 0x3013, 0x1014, 0x0815, 0x1816}},
                                  {10, 1000, {0x2821, 0x2822, 0x3023, 0x3024, 0x6025}},
                              },
                              10000};
  static const Shape small = {{
                                  {4, 20, {0x3001, 0x2802}},
                                  {5, 20, {0x0803, 0x1004}},
                              },
                              1200};
  if (name == "large") return &large;
  if (name == "small") return &small;
  return nullptr;
}

unsigned int ValueSize(UINT16 id) {
  static const UINT8 sizes[32] = {1,  1,  2, 2, 4, 4, 4, 0, 0, 0, 0, 0, 20, 24, 24, 0,
                                  64, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0};
  return sizes[(id >> 11) & 0x1F];
}

int Generate(const char* file, unsigned long mib, const Shape& shape, bool full) {
  const std::vector<Interval>& layout = shape.layout;
  FILE* out = fopen(file, "wb");
  if (out == nullptr) {
    perror(file);
    return 1;
  }
  std::mt19937 rng(420);
  Writer h;
  h.Put(0, 4);
  h.Put(0, 8);
  h.b.push_back(2);
  h.Text("Benchmark glider", 256);
  UINT16 count = 0;
  for (const Interval& iv : layout) count += static_cast<UINT16>(iv.ids.size());
  h.Put(count, 2);
  for (const Interval& iv : layout) {
    for (UINT16 id : iv.ids) {
      char name[64];
      snprintf(name, sizeof name, "Value 0x%04X", id);
      h.Text(name, 64);
      h.Put(id, 2);
      h.b.push_back(3);
      double a = 0, m = 0.1;
      UINT64 bits;
      memcpy(&bits, &a, 8);
      h.Put(bits, 8);
      memcpy(&bits, &m, 8);
      h.Put(bits, 8);
      h.Text("V", 8);
    }
  }
  Seal(h.b);
  fwrite(h.b.data(), 1, h.b.size(), out);
  UINT64 total = h.b.size();

  UINT64 time = 1700000000000ull;
  const UINT64 want = static_cast<UINT64>(mib) << 20;
  while (total < want) {
    Writer r;
    r.Put(0, 4);
    r.Put(time, 8);
    r.b.push_back(1);
    r.b.push_back(static_cast<UINT8>(layout.size()));
    for (const Interval& iv : layout) {
      r.Put(iv.ids.size(), 2);
      r.b.push_back(iv.interval);
      for (UINT16 id : iv.ids) r.Put(id, 2);
    }
    for (UINT32 ms = 0; ms < shape.recordMs; ms += 20) {
      for (const Interval& iv : layout) {
        if (ms % iv.periodMs != 0) continue;
        UINT32 length = 5;
        for (UINT16 id : iv.ids) length += ValueSize(id);
        r.Put(length, 4);
        r.b.push_back(iv.interval);
        for (UINT16 id : iv.ids) {
          const unsigned int n = ValueSize(id);
          const UINT32 v = rng();
          if ((id >> 11) == 6) {
            UINT32 bits;
            if (full) {
              bits = v;
              if ((bits & 0x7F800000u) == 0x7F800000u) bits &= ~0x00800000u;  // finite
            } else {
              float f = static_cast<float>(static_cast<int>(v % 100000)) / 100.0f;
              memcpy(&bits, &f, 4);
            }
            r.Put(bits, 4);
          } else if (full) {
            for (unsigned int i = 0; i < n; ++i) r.b.push_back(static_cast<UINT8>(i < 4 ? v >> (8 * i) : rng()));
          } else {
            // values of a few digits, as measurements mostly are
            for (unsigned int i = 0; i < n; ++i)
              r.b.push_back(i == 0 ? v & 0xFF : (i == 1 ? (v >> 8) & 0x0F : 0));
          }
        }
      }
    }
    Seal(r.b);
    if (r.b.size() > MAX_RECORD) {
      fprintf(stderr, "record too long\n");
      return 1;
    }
    fwrite(r.b.data(), 1, r.b.size(), out);
    total += r.b.size();
    time += shape.recordMs;
  }
  if (fclose(out) != 0) {
    perror(file);
    return 1;
  }
  printf("%llu\n", static_cast<unsigned long long>(total));
  return 0;
}

// Writes to a file as many bytes as its share of the log read so far asks:
// in 1 MiB writes, or, as the CSV view does, all that is due in one open,
// append and close for each data record.
struct Output {
  const char* file = nullptr;
  bool perRecord = false;
  int fd = -1;
  UINT64 total = 0;    // bytes to write in all
  UINT64 written = 0;
  bool Open(const char* name, UINT64 bytes, bool eachRecord) {
    file = name;
    total = bytes;
    perRecord = eachRecord;
    fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) perror(file);
    if (perRecord && fd >= 0) {
      close(fd);
      fd = -1;
    }
    return perRecord || fd >= 0;
  }
  bool Close() { return perRecord || close(fd) == 0; }
  bool Catch(UINT64 readBytes, UINT64 logBytes, const std::vector<char>& chunk, bool data) {
    const UINT64 due = logBytes == 0 ? total : total * readBytes / logBytes;
    if (perRecord) {
      if (!data && !(due == total && written < total)) return true;
      const int out = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (out < 0) return false;
      bool ok = true;
      while (ok && written < due) {
        const size_t n = static_cast<size_t>(std::min<UINT64>(chunk.size(), due - written));
        ok = write(out, chunk.data(), n) == static_cast<ssize_t>(n);
        written += n;
      }
      return close(out) == 0 && ok;
    }
    while (due - written >= chunk.size() || (due == total && written < total)) {
      const size_t n = static_cast<size_t>(std::min<UINT64>(chunk.size(), total - written));
      if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) return false;
      written += n;
    }
    return true;
  }
};

int Read(const char* file, Output* outputs = nullptr, size_t count = 0) {
  FILE* in = fopen(file, "rb");
  if (in == nullptr) {
    perror(file);
    return 1;
  }
  std::unique_ptr<UINT8[]> buffer(new UINT8[MAX_RECORD]);
  unsigned long records = 0;
  fseek(in, 0, SEEK_END);
  const UINT64 logBytes = static_cast<UINT64>(ftell(in));
  fseek(in, 0, SEEK_SET);
  UINT64 readBytes = 0;
  const std::vector<char> chunk(1 << 20, 'x');
  for (;;) {
    const size_t got = fread(buffer.get(), 1, 4, in);
    if (got == 0) break;
    UINT32 length = 0;
    if (got == 4) memcpy(&length, buffer.get(), 4);
    if (got < 4 || length < 15 || length > MAX_RECORD ||
        fread(buffer.get() + 4, 1, length - 4, in) != length - 4 ||
        CRC16(buffer.get(), length) != 0) {
      fprintf(stderr, "bad record %lu\n", records);
      fclose(in);
      return 1;
    }
    ++records;
    readBytes += length;
    const bool data = buffer[12] == 1;
    for (size_t i = 0; i < count; ++i) {
      if (!outputs[i].Catch(readBytes, logBytes, chunk, data)) {
        perror("write");
        return 1;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (!outputs[i].Catch(logBytes, logBytes, chunk, false) || !outputs[i].Close()) {
      perror("write");
      return 1;
    }
  }
  fclose(in);
  printf("%lu records\n", records);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && argc <= 6 && std::string(argv[1]) == "generate") {
    const Shape* shape = ShapeNamed(argc > 4 ? argv[4] : "large");
    const std::string values = argc > 5 ? argv[5] : "few";
    if (shape != nullptr && (values == "few" || values == "full"))
      return Generate(argv[2], strtoul(argv[3], nullptr, 10), *shape, values == "full");
  }
  if (argc == 3 && std::string(argv[1]) == "read") return Read(argv[2]);
  if (argc == 7 && std::string(argv[1]) == "floor") {
    Output outputs[2];
    if (!outputs[0].Open(argv[3], strtoull(argv[4], nullptr, 10), false) ||
        !outputs[1].Open(argv[5], strtoull(argv[6], nullptr, 10), true))
      return 1;
    return Read(argv[2], outputs, 2);
  }
  fprintf(stderr, "usage: telemetry_log generate FILE MIB [large|small [few|full]] | read FILE | floor FILE OUT1 BYTES1 OUT2 BYTES2\n");
  return 2;
}
