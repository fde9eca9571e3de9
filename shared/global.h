// Syslog lines, the file logger and the library's clock.
#ifndef HX420_SHARED_GLOBAL_H
#define HX420_SHARED_GLOBAL_H

#include <pthread.h>
#include <semaphore.h>
#include <sys/sem.h>
#include <time.h>

#include <fstream>
#include <string>
#include <type_traits>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "common/types.h"
#include "shared/defines.h"
#include "shared/exceptions.h"

namespace ostrel {

// Enables the std::string overloads of the printf-style functions only for
// strings, so that literals keep taking the const char* ones.
template <typename S>
using IfString = std::enable_if_t<std::is_same<std::decay_t<S>, std::string>::value>;

// One syslog line, facility local0, level info (priority 134), text cut to
// MAX_STRING_LEN - 1 characters. Always returns true.
bool InfoLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
template <typename S, typename... Args, typename = IfString<S>>
bool InfoLog(const S& format, Args... args) {
  return InfoLog(format.c_str(), args...);
}

// As InfoLog, followed by " Error: " and the text of errno as it was on entry.
bool ErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
template <typename S, typename... Args, typename = IfString<S>>
bool ErrorLog(const S& format, Args... args) {
  return ErrorLog(format.c_str(), args...);
}

// A wall-clock time stamp with millisecond arithmetic.
class C_Time {
 public:
  C_Time();
  C_Time(const C_Time& other) = default;
  C_Time& operator=(const C_Time& other) = default;
  virtual ~C_Time();

  timespec GetTime() const;  // the clock now
  void SetTime();            // stores the clock now
  long long GetTicks() const;  // the stored time in milliseconds

  long ElapsedTime(const timespec& from, const timespec& to) const;
  long ElapsedTime(const timespec& from) const;  // from the given time to now
  long ElapsedTime() const;                      // from the stored time to now
  long operator-(const C_Time& other) const;     // from other's time to this one's
  long operator-(const timespec& other) const;   // from the given time to this one's

  timespec GetTimeForTimeout(long ms) const;  // now plus ms, normalised
  bool IsTimedOut() const;                    // a whole millisecond past the stored time
  bool IsTimedOut(const timespec& deadline) const;

  // "[YYYY-MM-DD hh:mm:ss]" in local time; the flag does not change the text.
  std::string GetFormattedTime(const timespec& time, bool flag = false) const;
  std::string GetFormattedTime(bool flag = false) const;
  std::string GetFormattedTime(const C_Time& other, bool flag = false) const;

  const timespec& Stored() const { return m_Time; }
  void Set(const timespec& time) { m_Time = time; }

 private:
  timespec m_Time;
};

// The current UTC time plus ms milliseconds; saturates at the latest time
// the date library can hold.
boost::posix_time::ptime GetForTimeout(unsigned long ms);

// A file logger that keeps only the most recent message.
class C_Log {
 public:
  explicit C_Log(std::string path) : m_Path(std::move(path)) {}
  virtual ~C_Log();

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  template <typename S, typename... Args, typename = IfString<S>>
  void Log(const S& format, Args... args) {
    Log(format.c_str(), args...);
  }

  // Replaces the file's content by "<time> : <text>", without a line end.
  template <typename T>
  void Write2File(const T& text) {
    m_Stream.open(m_Path.c_str(), std::ios::out | std::ios::trunc);
    if (!m_Stream.is_open()) return;
    C_Time now;
    m_Stream << now.GetFormattedTime(false) << " : " << text;
    m_Stream.close();
  }

 private:
  std::ofstream m_Stream;
  std::string m_Path;
};

// The connection ID that bindings between transmitter and receivers carry,
// kept as one decimal number in the file FileConnectionId() of the daemon
// settings. With increment true the ID is advanced first and stored. A
// missing file is created with a random ID. Issued IDs are never 0 nor
// CONNECTIONID_DEFAULT. The file is replaced whole (a new file renamed over
// it), so a failed write throws C_Exception and leaves the old ID in place;
// a linked file is replaced where it lies, with its mode and owner.
// Takes no lock: callers that may overlap serialise their calls.
UINT16 ConnectionId(bool increment);

// A named POSIX semaphore used as a lock between processes. With O_CREAT in
// the flag word the object creates the semaphore (value SEM_INIT_VAL when it
// is new) and removes its name when destroyed; with O_EXCL as well it first
// removes a semaphore of that name left by an earlier run. Flags 0 open an
// existing one and remove nothing.
class C_POSIXSemaphore {
 public:
  C_POSIXSemaphore();  // no semaphore: Wait returns false, Post does nothing
  // The name begins with "/": an empty one throws std::out_of_range, any
  // other C_Exception; a semaphore that cannot be opened C_MsgException 512.
  C_POSIXSemaphore(std::string name, unsigned long flags);
  C_POSIXSemaphore(const C_POSIXSemaphore&) = delete;
  C_POSIXSemaphore& operator=(const C_POSIXSemaphore&) = delete;
  virtual ~C_POSIXSemaphore();

  // Takes the semaphore: ms < 0 without limit, else within ms milliseconds
  // (0: one try). A time-out is logged and returns false; other failures,
  // a signal included, throw C_Exception.
  bool Wait(long ms);
  void Post();  // throws C_Exception on failure

 private:
  std::string m_Name;
  sem_t* m_Sem;
  unsigned long m_Flags;
};

// A System V semaphore set of PHP_SEM_NUM semaphores laid out as PHP's
// sysvsem does, so that the daemons and the web front end lock each other
// out. With IPC_CREAT the object creates the set or takes an existing one
// over, sets the lock's value in PHP's handshake, and removes the whole set
// when destroyed. Every failure, a time-out included, throws C_Exception.
class C_SYSVSemaphore {
 public:
  C_SYSVSemaphore();
  C_SYSVSemaphore(std::string keyFile, char projectId, int initialValue, unsigned long flags);
  C_SYSVSemaphore(const C_SYSVSemaphore&) = delete;
  C_SYSVSemaphore& operator=(const C_SYSVSemaphore&) = delete;
  virtual ~C_SYSVSemaphore();

  bool Wait(long ms);  // ms < 1 without limit
  bool Post();
  // One operation on the lock, undone by the kernel if the process dies:
  // -1 to wait, +1 to post; ms < 1 without limit. True, or throws.
  bool Op(bool wait, long ms);
  int Value();  // the lock's value now

  int GetId() const { return m_Id; }

 private:
  int m_Id;
  struct sembuf m_Op;
  int m_Value;
  unsigned long m_Flags;
};

// A recursive, robust mutex for the threads of one process, with a timed
// lock. The locked flag is a flag, not a count.
class C_ThreadMutex {
 public:
  C_ThreadMutex(std::string name, unsigned long flags);
  explicit C_ThreadMutex(unsigned long flags);
  C_ThreadMutex(const C_ThreadMutex&) = delete;
  C_ThreadMutex& operator=(const C_ThreadMutex&) = delete;
  virtual ~C_ThreadMutex();

  bool Lock();  // true, or throws C_Exception
  // Within ms milliseconds (ms >= 0): true; a time-out is logged and returns
  // false; other failures throw C_Exception. A mutex whose owner died is
  // released again before the throw, the caller holding nothing.
  bool Lock(long ms);
  void Unlock();  // throws C_Exception on failure

  std::string GetName() const { return m_Name; }
  pthread_mutex_t* GetMutex() const { return &m_Mutex; }
  bool IsLocked() const { return m_Locked; }

 private:
  void Init();

  mutable pthread_mutex_t m_Mutex;
  unsigned long m_Flags;
  std::string m_Name;
  bool m_Locked;
};

}  // namespace ostrel

#endif
