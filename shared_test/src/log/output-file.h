// The files a parse writes ("res.txt" and "output.txt"): each is opened only
// as a regular file, never through a symbolic link and without waiting, and
// the first error that lost any of its text is kept, whichever thread met it,
// for the parser to report once the parse ends.
#ifndef HX420_SHARED_TEST_LOG_OUTPUT_FILE_H
#define HX420_SHARED_TEST_LOG_OUTPUT_FILE_H

#include <sys/uio.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace ostrel {
namespace telemetry {

// The first failure on one output file. Safe to use from any thread.
class C_OutputLoss {
 public:
  // The steps that can fail.
  enum E_Step { Open, Write, Close };
  // Keeps the step and the system's error number, unless a failure is kept
  // already. Allocates nothing, throws nothing.
  void Note(E_Step step, int error) noexcept;
  // The kept failure as "cannot write it: No space left on device", or
  // empty when there is none; forgets it.
  std::string Take();

 private:
  std::mutex m_Mutex;
  bool m_Lost = false;
  E_Step m_Step = Open;
  int m_Error = 0;
};

// Opens path for writing, with flags added (O_TRUNC or O_APPEND), created
// when missing: only a regular file, never a symbolic link in its place, and
// without waiting for a FIFO's reader. Returns the descriptor, or -1 with
// the failure noted in loss.
int OpenOutput(const std::string& path, int flags, C_OutputLoss& loss);
// Writes all of parts (which it moves past what is written); false, and the
// failure noted, when the file takes no more.
bool WriteOutput(int fd, iovec* parts, int count, C_OutputLoss& loss);
bool WriteOutput(int fd, const char* text, size_t size, C_OutputLoss& loss);
// Closes fd; false, and the failure noted, when the close reports an error.
bool CloseOutput(int fd, C_OutputLoss& loss);

}  // namespace telemetry
}  // namespace ostrel

#endif
