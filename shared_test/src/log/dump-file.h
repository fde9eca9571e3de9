// The output buffer of the readable dump "res.txt": text goes into one of two
// large buffers while a second thread writes the other one to the file, so
// that parsing goes on while the dump is written.
#ifndef HX420_SHARED_TEST_LOG_DUMP_FILE_H
#define HX420_SHARED_TEST_LOG_DUMP_FILE_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "shared_test/src/log/output-file.h"

namespace ostrel {
namespace telemetry {

class C_DumpFile : public std::streambuf {
 public:
  C_DumpFile();
  // Writes what is buffered and closes the file.
  ~C_DumpFile() override;
  C_DumpFile(const C_DumpFile&) = delete;
  C_DumpFile& operator=(const C_DumpFile&) = delete;

  // Creates or truncates the file, a regular one only; false when it cannot
  // be opened, and the text then goes nowhere. The error of a writer thread
  // that cannot be started leaves here, with the file closed again.
  bool Open(const std::string& path);
  // Writes what is buffered and closes the file; false when any of the text
  // could not be written (it is then lost, and the rest with it).
  bool Close();
  // The first failure that lost text since it was last taken: of the open,
  // a write (on any thread) or the close.
  C_OutputLoss& Loss() { return m_Loss; }

  // Writes text to the file after what is buffered, from the calling
  // thread, which must be the only one to use the dump meanwhile; text that
  // cannot be written is lost as in Close.
  void Write(const char* text, size_t size);

  // Room for at least size bytes of text at the returned pointer; Commit
  // then takes the text up to end.
  char* Reserve(size_t size) {
    if (static_cast<size_t>(epptr() - pptr()) < size) Swap(size);
    return pptr();
  }
  void Commit(char* end) { pbump(static_cast<int>(end - pptr())); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int sync() override;

 private:
  static const size_t BUFFER_BYTES = 1 << 20;

  // Hands the filled part of the current buffer to the writer and goes on in
  // the other one, which is at least size bytes long.
  void Swap(size_t size);
  // Waits until the writer has written everything handed to it.
  void Drain();
  void Writer();

  std::vector<char> m_Buffers[2];
  int m_Current = 0;
  int m_Fd = -1;
  bool m_Failed = false;  // a write failed: the rest is dropped
  C_OutputLoss m_Loss;
  std::thread m_Thread;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  const char* m_Pending = nullptr;  // handed to the writer, not yet written
  size_t m_PendingSize = 0;
  bool m_Stop = false;
};

}  // namespace telemetry
}  // namespace ostrel

#endif
