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

// An output file that several writers append to, one after the other: opened
// once and kept open; when it is not open (it could not be opened, or was
// closed), the next append tries to open it again. Every failure is noted in
// Loss(). Safe to use from any thread.
class C_OutputFile {
 public:
  // With empty, creates or empties the file at once (a regular file only);
  // else leaves it as it is until the first append.
  C_OutputFile(std::string path, bool empty);
  ~C_OutputFile();
  C_OutputFile(const C_OutputFile&) = delete;
  C_OutputFile& operator=(const C_OutputFile&) = delete;

  // Appends all of parts (which it moves past what is written); what cannot
  // be written is lost.
  void Append(iovec* parts, int count);
  // Closes the file, if open.
  void Close();
  const std::string& Path() const { return m_Path; }
  C_OutputLoss& Loss() { return m_Loss; }

 private:
  const std::string m_Path;
  std::mutex m_Mutex;  // over the descriptor and every append
  int m_Fd = -1;
  C_OutputLoss m_Loss;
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
