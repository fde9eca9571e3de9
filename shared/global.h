// Syslog lines, the file logger and the library's clock.
#ifndef HX420_SHARED_GLOBAL_H
#define HX420_SHARED_GLOBAL_H

#include <pthread.h>
#include <semaphore.h>
#include <sys/sem.h>
#include <time.h>

#include <list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>
#include <type_traits>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "common/SetupDataTypes.h"
#include "common/types.h"
#include "shared/defines.h"
#include "shared/exceptions.h"
#include "shared/TokenStructs.h"

namespace Json {
class Value;
}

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
  // Only a regular file takes it: one that does not open, a FIFO or a
  // device at the path among them, is passed over without a word, never
  // waited on.
  template <typename T>
  void Write2File(const T& text) {
    C_Time now;
    std::ostringstream line;
    line << now.GetFormattedTime(false) << " : " << text;
    Replace(line.str());
  }

 private:
  void Replace(const std::string& content);

  std::string m_Path;
};

// The connection ID that bindings between transmitter and receivers carry,
// kept as one decimal number in the file FileConnectionId() of the daemon
// settings. With increment true the ID is advanced first and stored. A
// missing file (no such file) is created with a random ID. Issued IDs are
// never 0 nor CONNECTIONID_DEFAULT. The file is replaced whole (a new file,
// "<file>.new", made fresh, never through anything there, renamed over it), so a
// failed write throws C_Exception and leaves the old ID in place; a linked
// file is replaced where it lies, with its mode and owner. Only a regular
// file is read, and only its first CONNECTIONID_TEXT_MAX bytes: a file that
// cannot be opened or read (no permission, a pipe, a device, a directory, a
// loop of links) throws C_Exception and stays as it is. Only a regular file
// is replaced; one that a new file could not stand for (one of several hard
// links, or of an owner the caller cannot give a new file), or in a
// directory that takes no new file, or where something other than a regular
// file holds the new file's name, is written where it lies instead: in steps
// after which the file reads as the old ID or the new one, never empty, so
// that a store cut short at any moment (SIGKILL, a power loss) loses no ID;
// a missing one is made there whole (named only once written) where the
// file system allows. Each store is on the disk (file and directory synced)
// before the call returns, so an issued ID outlives a power loss.
// A whole call is one step for all callers, threads and processes: it locks
// the ID file's directory (flock), tried for about a second; a lock not had
// by then, or a directory that cannot be opened, throws C_Exception and
// changes nothing. A store is not ended between the making of its new file
// and the rename by SIGINT, SIGTERM, SIGHUP or SIGQUIT (blocked meanwhile,
// they take effect after it), and a new file that a store ended otherwise
// left beside the ID file is removed by the next store: a look at that one
// name, whatever else the directory holds.
UINT16 ConnectionId(bool increment);

// The bytes of the connection-ID file that are read. The longest text strtol
// turns into a long (a sign, "0" and 22 octal digits) takes 24; the rest is
// room for leading blanks.
const unsigned long CONNECTIONID_TEXT_MAX = 64;

// The ID that the start of an ID file holds: its first line (up to the first
// line feed, the first CONNECTIONID_TEXT_MAX bytes at most) as strtol with
// base 0 reads it (decimal, "0x" hexadecimal, leading-0 octal, leading
// blanks, a sign), reduced to its low 16 bits; 0 when no number starts it.
UINT16 ConnectionIdFromText(const char* text, unsigned long size);

// ---------------------------------------------------------------------------
// Setup data and text conversion. None of these throws (but where noted),
// logs or keeps state.

// Bus address of one owner bit; any other value (several bits, the Linux
// side's bit) gives 0.
unsigned long GetAddressByBit(E_SetupDataAddessBit bit);
// Owner bit of a bus address (0x60, 0x61, 0x20, 0x21, 0x22); 0 for others.
unsigned long GetAddressMaskBit(unsigned long address);
// The bus addresses of the bits set in the mask, always in the order 0x60,
// 0x61, 0x20, 0x21, 0x22; other bits are ignored. Clears the vector first.
void GetAddressesByMask(unsigned long mask, std::vector<unsigned long>& addresses);
// Bus address of a receiver role (0x20 to 0x22); 0 for other roles.
unsigned long GetRxAddress(E_RxRoleIndex role);
// Receiver role of a bus address; ROLE_Invalid for others.
E_RxRoleIndex GetRxRole(unsigned long address);

// Whether a receiver type has sum-signal servo outputs.
bool RxHasSumSignalServos(E_RX_TYPES type);
// Channels of a sum-signal option (6, 8, 12, 16), or 0 when the option is
// unknown or the receiver has no sum-signal outputs.
unsigned long SumSignalOptCount(E_SUMSIG_OUTPUT option, E_RX_TYPES type);

// Rows of a lookup table up to and including the first whose ID is the
// terminator (the table must hold one); 0 for no table.
unsigned long GetLookupTableLength(S_LookupTableElement* table, unsigned long terminator);
// "ID: <id>, XML_Path: <path>, Offset: <offset>, DataNode: <pointer>, "
std::ostream& operator<<(std::ostream& os, S_LookupTableElement& element);

// Token-ID lists. Every entry is first set to TOKENID_UNUSED, then up to 128
// IDs are copied from position start onward and Count set to their number.
// A start beyond the end copies nothing. The vector form returns the position
// where a following call continues (start plus the number copied, at most
// the size); the list form returns the number copied.
unsigned long Convert(T_TokenIDStaticList& list, const std::vector<unsigned long>& ids,
                      unsigned long start);
unsigned long Convert(T_TokenIDStaticList& list, const std::list<unsigned long>& ids,
                      unsigned long start);
// "0x1a, 0x200; ": each ID in lower-case hexadecimal, ", " between, "; " after
// the last; "" for none. A count above 128 is read as 128.
std::string PrintTokenStaticList(const T_TokenIDStaticList& list);

// Texts. Each returns the new length of its target minus 1 (-1: empty).
// A text into one unit: its first 1024 bytes, zero-filled behind a shorter text.
long Convert(T_PhpMsg& unit, const std::string& text, unsigned long unused);
// One unit's text (to its first zero, at most 1024 bytes) inserted at a
// character position; a position beyond the end throws std::out_of_range.
long Convert(std::string& target, const T_PhpMsg& unit, unsigned long position);
// A text cut into units of 1024 bytes, inserted before the unit at index (an
// empty text gives one empty unit); an index beyond the vector throws
// std::out_of_range. Returns the vector's new size minus 1.
long Convert(std::vector<T_PhpMsg>& units, const std::string& text, unsigned long index);
// The texts of all units appended, in order.
long Convert(std::string& target, const std::vector<T_PhpMsg>& units, unsigned long unused);
// The first count characters of the text appended (at most the whole text).
long Convert(std::string& target, const std::string& text, unsigned long count);
// The value's compact JSON text, ending in a line feed, replaces the target.
long Convert(std::string& target, const Json::Value& value, unsigned long unused);
// Parses JSON text into the value: its size() on success; on failure the
// value is cleared and ERROR_JSON_Invalid returned.
long Convert(Json::Value& value, const std::string& text, unsigned long unused);

// Creates a directory and its missing parents with the mode. Returns 0 when
// the directory itself was made, else the errno of that last mkdir (EEXIST
// for one that exists); ENOENT for an empty path, ENAMETOOLONG for a path of
// 256 bytes or more (never cut).
int rmkdir(const char* path, unsigned int mode);
// The value in the radix (2 to 36), lower-case digits, a leading '-' when
// negative, zero-terminated in a buffer of at least 34 bytes. Another radix
// gives the empty text. Returns the buffer.
char* itoa(int value, char* buffer, int radix);
// Reverses a zero-terminated text in place.
void reverse(char* text);
// Placeholders of wide-character forms: they change nothing.
void wcsreverse(char* text);
void itowc(int value, char* buffer, int radix);
// Does nothing; returns true.
bool Global_Init();
// A named POSIX semaphore used as a lock between processes. With O_CREAT in
// the flag word the object creates the semaphore (value SEM_INIT_VAL when it
// is new) and removes its name when destroyed; with O_EXCL as well it first
// removes a semaphore of that name left by an earlier run. Flags 0 open an
// existing one and remove nothing.
class C_POSIXSemaphore {
 public:
  C_POSIXSemaphore();  // no semaphore: Wait returns false, Post does nothing
  // The name begins with "/": an empty one throws std::out_of_range, any
  // other C_Exception; a semaphore that cannot be opened C_MsgException 512,
  // one whose file is too short to hold a semaphore included (checked after
  // the open: one cut short later is not caught).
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
