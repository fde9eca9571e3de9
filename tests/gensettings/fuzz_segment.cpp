// libFuzzer harness: arbitrary bytes as the general settings' segment or as
// its mutex, opened as a reader would open them, under the fixed names in a
// private /dev/shm. The first byte chooses which of the two the rest of the
// input replaces; the other is taken from a creator made at start-up. An
// opener must end in an error of its own or find a record it can read and
// write whole; never a crash, a stray read or a hang. The mutex is not
// locked here: its waiting state (condition variables) is glibc's and is not
// checked, so a damaged one can hold a caller that locks it, as one whose
// holder died does. Built with the wait for an unfinished segment set to
// 0 ms, so that every input takes one try. Run by fuzz_segment.sh.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <boost/interprocess/exceptions.hpp>

#include "shared/general-settings/general-settings.h"

namespace {

std::string g_Segment, g_Mutex;  // as a creator makes them

std::string Read(const char* name) {
  std::ifstream in(std::string("/dev/shm/") + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const char* name, const uint8_t* data, size_t size) {
  const int fd = shm_open(name, O_CREAT | O_TRUNC | O_RDWR, 0666);
  if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))) abort();
  close(fd);
}

void Write(const char* name, const std::string& bytes) {
  Write(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  {
    ostrel::general_settings::C_GeneralSettingsShared creator(ostrel::shared_memory::Create);
    g_Segment = Read(GENSETTINGS_SHM_SEGMENT);
    g_Mutex = Read(GENSETTINGS_SHM_MUTEX);
  }
  if (g_Segment.size() != 13465 || g_Mutex.empty()) abort();
  // Seeds, when asked for: the two as made, behind their choice byte.
  if (const char* dir = getenv("HX420_FUZZ_SEEDS")) {
    std::ofstream(std::string(dir) + "/segment", std::ios::binary) << '\0' << g_Segment;
    std::ofstream(std::string(dir) + "/mutex", std::ios::binary) << '\1' << g_Mutex;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool mutex = data[0] & 1;
  if (mutex) {
    Write(GENSETTINGS_SHM_SEGMENT, g_Segment);
    Write(GENSETTINGS_SHM_MUTEX, data + 1, size - 1);
  } else {
    Write(GENSETTINGS_SHM_SEGMENT, data + 1, size - 1);
    Write(GENSETTINGS_SHM_MUTEX, g_Mutex);
  }
  try {
    ostrel::general_settings::C_GeneralSettingsShared opener(ostrel::shared_memory::Open);
    // Every byte of the record is there to read and to write.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&opener.Object());
    unsigned sum = 0;
    for (size_t i = 0; i < sizeof(T_GeneralSettings); ++i) sum += bytes[i];
    bytes[sizeof(T_GeneralSettings) - 1] = static_cast<unsigned char>(sum);
    (void)opener.Object().TimeZone();
  } catch (boost::interprocess::interprocess_exception&) {
  } catch (ostrel::C_MsgException&) {
  }
  return 0;
}
