#include "shared/global.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <limits.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <json/json.h>

#include "common/defines.h"
#include "shared/daemon-settings.h"
#include "shared/ending-signals.h"
#include "shared/input-file.h"

namespace ostrel {

namespace {
const int kLibraryPriority = LOG_LOCAL0 | LOG_INFO;

void FormatLine(char* buf, const char* format, va_list ap) {
  if (vsnprintf(buf, MAX_STRING_LEN, format, ap) < 0) buf[0] = '\0';
}

timespec ReadClock() {
  timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    throw C_Exception("clock_gettime: %s", strerror(errno));
  }
  return now;
}

// Milliseconds from one time to another, in 64 bits so that times weeks
// apart do not overflow; the nanosecond term truncates toward zero.
long DiffMs(const timespec& from, const timespec& to) {
  int64_t s = static_cast<int64_t>(to.tv_sec) - static_cast<int64_t>(from.tv_sec);
  int64_t ns = static_cast<int64_t>(to.tv_nsec) - static_cast<int64_t>(from.tv_nsec);
  return static_cast<long>(s * 1000 + ns / 1000000);
}

// The time ms milliseconds after now, normalised: the deadline arithmetic
// of every timed wait in the library.
timespec AddMs(const timespec& now, long ms) {
  int64_t sec = static_cast<int64_t>(now.tv_sec) + ms / 1000;
  int64_t ns = static_cast<int64_t>(now.tv_nsec) + static_cast<int64_t>(ms % 1000) * 1000000;
  if (ns < 0) {
    ns += MAX_TIMESPEC_NS;
    sec -= 1;
  }
  timespec deadline;
  deadline.tv_sec = static_cast<time_t>(sec + ns / MAX_TIMESPEC_NS);
  deadline.tv_nsec = static_cast<long>(ns % MAX_TIMESPEC_NS);
  return deadline;
}
}  // namespace

bool InfoLog(const char* format, ...) {
  char buf[MAX_STRING_LEN];
  va_list ap;
  va_start(ap, format);
  FormatLine(buf, format, ap);
  va_end(ap);
  syslog(kLibraryPriority, "%s", buf);
  return true;
}

bool ErrorLog(const char* format, ...) {
  const int err = errno;
  char buf[MAX_STRING_LEN];
  va_list ap;
  va_start(ap, format);
  FormatLine(buf, format, ap);
  va_end(ap);
  syslog(kLibraryPriority, "%s Error: %s", buf, strerror(err));
  return true;
}

// ---- C_Time ----

C_Time::C_Time() : m_Time(ReadClock()) {}

C_Time::~C_Time() {}

timespec C_Time::GetTime() const { return ReadClock(); }

void C_Time::SetTime() { m_Time = ReadClock(); }

long long C_Time::GetTicks() const {
  return static_cast<long long>(m_Time.tv_sec) * 1000 + m_Time.tv_nsec / 1000000;
}

long C_Time::ElapsedTime(const timespec& from, const timespec& to) const { return DiffMs(from, to); }

long C_Time::ElapsedTime(const timespec& from) const { return DiffMs(from, ReadClock()); }

long C_Time::ElapsedTime() const { return DiffMs(m_Time, ReadClock()); }

long C_Time::operator-(const C_Time& other) const { return DiffMs(other.m_Time, m_Time); }

long C_Time::operator-(const timespec& other) const { return DiffMs(other, m_Time); }

timespec C_Time::GetTimeForTimeout(long ms) const { return AddMs(ReadClock(), ms); }

bool C_Time::IsTimedOut() const { return ElapsedTime() > 0; }

bool C_Time::IsTimedOut(const timespec& deadline) const { return ElapsedTime(deadline) > 0; }

std::string C_Time::GetFormattedTime(const timespec& time, bool) const {
  struct tm local;
  const time_t sec = time.tv_sec;
  if (localtime_r(&sec, &local) == nullptr) std::memset(&local, 0, sizeof local);
  char buf[64];
  // The year in a wider type: tm_year + 1900 overflows an int for the latest years.
  snprintf(buf, sizeof buf, "[%lld-%02d-%02d %02d:%02d:%02d]", local.tm_year + 1900LL, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

std::string C_Time::GetFormattedTime(bool flag) const { return GetFormattedTime(m_Time, flag); }

std::string C_Time::GetFormattedTime(const C_Time& other, bool flag) const {
  return GetFormattedTime(other.m_Time, flag);
}

// ---- GetForTimeout ----

boost::posix_time::ptime GetForTimeout(unsigned long ms) {
  using namespace boost::posix_time;
  const ptime now = microsec_clock::universal_time();
  const ptime latest(boost::gregorian::date(9999, 12, 31), hours(23) + minutes(59) + seconds(59));
  const uint64_t room_ms = static_cast<uint64_t>((latest - now).total_milliseconds());
  if (static_cast<uint64_t>(ms) >= room_ms) return latest;
  return now + microseconds(static_cast<int64_t>(ms) * 1000);
}

// ---- C_Log ----

C_Log::~C_Log() {}

void C_Log::Replace(const std::string& content) {
  const int fd = OpenRegularFile(m_Path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return;
  for (size_t done = 0; done < content.size();) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void C_Log::Log(const char* format, ...) {
  char buf[MAX_ERROR_MSG];
  va_list ap;
  va_start(ap, format);
  if (vsnprintf(buf, sizeof buf, format, ap) < 0) buf[0] = '\0';
  va_end(ap);
  Write2File(buf);
}

// ---- ConnectionId ----

namespace {
bool IsIssuable(unsigned id) { return id != 0 && id != CONNECTIONID_DEFAULT; }

// Makes a whole call (read, advance, store) one step for every caller,
// processes and threads alike, so that no ID is issued twice: an advisory
// lock on the directory of the ID file, held while the object lives. The
// file itself is replaced by rename, so a lock on it would hold nothing.
// Each object opens its own descriptor, so threads of one process wait for
// each other too. A directory that is not there takes no lock (the call then
// fails or reads as it would); a lock that another process keeps for more
// than about a second, or a directory that cannot be opened, throws.
class C_ConnectionIdLock {
 public:
  explicit C_ConnectionIdLock(const std::string& path);
  ~C_ConnectionIdLock() {
    if (m_Fd >= 0) close(m_Fd);  // and the lock goes with it
  }
  C_ConnectionIdLock(const C_ConnectionIdLock&) = delete;
  C_ConnectionIdLock& operator=(const C_ConnectionIdLock&) = delete;

 private:
  int m_Fd;
};

C_ConnectionIdLock::C_ConnectionIdLock(const std::string& path) : m_Fd(LockDirectoryOf(path)) {
  if (m_Fd >= 0 || errno == ENOENT || errno == ENOTDIR) return;
  throw C_Exception("Failed to lock %s file: %s. %s:%d", path.c_str(),
                    errno == EWOULDBLOCK ? "timed out" : strerror(errno), OSTREL_FILE, __LINE__);
}

// The name of the new file beside target. Stores run one at a time under the
// lock, so one name serves them all; and a store that was ended before its
// rename (SIGKILL, a power loss, an ending signal that another thread of a
// daemon took) left its new file under this very name, where the next store
// looks for it, whatever else the directory holds.
std::string FreshName(const std::string& target) { return target + ".new"; }

// Removes the new file that a store ended before its rename left beside
// target: a regular file of that name, nothing else (a link, a directory or
// a pipe planted there stays, and the store then writes in place). Run under
// the lock, when no other store has one.
void RemoveLeftover(const std::string& target) {
  const std::string fresh = FreshName(target);
  struct stat st;
  if (lstat(fresh.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(fresh.c_str());
}

// Makes the new file: created here and now (never through a file or link
// that is there), write only; -1 when something holds the name.
int CreateFresh(const std::string& target, std::string& fresh) {
  fresh = FreshName(target);
  return open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// The file that the path names, followed through symbolic links, so that a
// linked ID file is updated where it lies and the links stay. False for a
// chain of links too long to follow.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0) return true;  // not a link (or nothing there): the path itself
    if (n == static_cast<ssize_t>(sizeof target)) return false;
    const std::string link(target, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  return false;
}

// Whether the new file at fd has, or could be given, the owner and group of
// the old one.
bool TakesOwner(int fd, const struct stat& old) {
  struct stat made;
  if (fstat(fd, &made) != 0) return false;
  return (made.st_uid == old.st_uid && made.st_gid == old.st_gid) || fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Puts the names of target's directory on the disk, so that a name just
// given (a rename over the ID file, a new ID file) outlives a power loss and
// no ID before it comes back. False only when the disk fails the sync; a
// directory this caller cannot open (one it may not read, behind a link)
// or a file system that syncs no directory (EINVAL) keeps its names as it
// does.
bool SyncDirectoryOf(const std::string& target) {
  const int fd = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

// Writes text over the regular file at fd, where it lies, so that a store
// cut short at any moment (killed between two of these calls, the power
// lost) leaves the file reading as the ID it held or as the new one, never
// empty nor another number: the reader takes the first line, up to a line
// end or a zero byte. A shorter file first grows by zero bytes behind the
// old text; the new text then goes over the start (a few bytes of one
// sector, whole or not at all), followed by a line end where older text
// stays behind it, which is cut off only once the new text is on the disk.
bool OverwriteInPlace(int fd, const std::string& text) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const off_t size = static_cast<off_t>(text.size());
  if (st.st_size < size && (ftruncate(fd, size) != 0 || fsync(fd) != 0)) return false;
  const std::string head = st.st_size > size ? text + "\n" : text;
  if (pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
  if (st.st_size > size && (fdatasync(fd) != 0 || ftruncate(fd, size) != 0)) return false;
  return fsync(fd) == 0;
}

// Makes the missing file target holding text, whole or not at all: written
// as a file of no name in target's directory, then given the name, never
// through anything there; a store cut short leaves nothing. A file system
// that has no such files takes it made by its name and then written.
bool CreateWhole(const std::string& target, const std::string& text) {
  int fd = open(DirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool named = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR);
  if (named) fd = OpenRegularFile(target, O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = fsync(fd) == 0 && ok;
  if (ok && !named) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  ok = close(fd) == 0 && ok;
  return ok && SyncDirectoryOf(target);
}

// Writes text as the whole content of the regular file target, where it
// lies; one that is not there is made, never through anything there.
bool WriteInPlace(const std::string& target, const std::string& text, bool existing) {
  if (!existing) return CreateWhole(target, text);
  const int fd = OpenRegularFile(target, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = OverwriteInPlace(fd, text);
  return close(fd) == 0 && ok;
}

// Writes the ID into a new file beside the path and renames it over the
// path, so that the old ID stays whole until the new one is safely stored.
// The new file takes the old one's mode and owner. A file that a new one
// could not stand for (one of several hard links, or of an owner the caller
// cannot give a new file), or in a directory that takes no new file, is
// written in place instead; so is a missing one made when something else
// holds the name of the new file. Only a regular file (or none) is replaced: a
// device, a pipe or a directory at the end of the links is left as it is,
// and the call fails. Called under the lock; a new file that an earlier store
// left is removed first.
void StoreConnectionId(const std::string& path, UINT16 id) {
  std::string target = path;
  const std::string text = std::to_string(id);
  bool stored = false;
  if (FollowLinks(target)) {
    RemoveLeftover(target);
    const C_EndingSignalsBlocked blocked;
    struct stat old;
    const bool existing = lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string fresh;
    const int fd = existing && old.st_nlink > 1 ? -1 : CreateFresh(target, fresh);
    if (fd >= 0 && (!existing || TakesOwner(fd, old))) {
      if (existing) fchmod(fd, old.st_mode & 07777);
      const ssize_t n = write(fd, text.data(), text.size());
      bool ok = n == static_cast<ssize_t>(text.size());
      ok = fsync(fd) == 0 && ok;
      ok = close(fd) == 0 && ok;
      // What lies there now, just before it is replaced: nothing but a
      // regular file gives way.
      ok = ok && (lstat(target.c_str(), &old) == 0 ? S_ISREG(old.st_mode) : errno == ENOENT);
      stored = ok && rename(fresh.c_str(), target.c_str()) == 0;
      if (!stored) unlink(fresh.c_str());
      stored = stored && SyncDirectoryOf(target);
    } else {
      if (fd >= 0) {
        close(fd);
        unlink(fresh.c_str());
      }
      stored = WriteInPlace(target, text, existing);
    }
  }
  if (!stored) {
    throw C_Exception("Failed to open %s file for new writing. %s:%d", path.c_str(), OSTREL_FILE,
                      __LINE__);
  }
}

// Reads the start of the ID file into text. False when there is no such
// file; any other failure, a file that is not a regular one among them,
// throws and leaves the file as it is.
bool ReadConnectionIdFile(const std::string& path, std::string& text) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0 && errno == ENOENT) return false;
  int err = fd < 0 ? errno : 0;
  char buf[CONNECTIONID_TEXT_MAX];
  size_t have = 0;
  while (err == 0 && have < sizeof buf) {
    const ssize_t n = read(fd, buf + have, sizeof buf - have);
    if (n == 0) break;
    if (n > 0) {
      have += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      err = errno;
    }
  }
  if (fd >= 0) close(fd);
  if (err != 0) {
    throw C_Exception("Failed to read %s file: %s. %s:%d", path.c_str(),
                      err == EINVAL ? "not a regular file" : strerror(err), OSTREL_FILE, __LINE__);
  }
  text.assign(buf, have);
  return true;
}
}  // namespace

UINT16 ConnectionIdFromText(const char* text, unsigned long size) {
  // The first line, zero-terminated for strtol; a line beyond the bound is
  // taken as far as it goes.
  char line[CONNECTIONID_TEXT_MAX + 1];
  size_t n = 0;
  if (text != nullptr) {
    while (n < size && n < CONNECTIONID_TEXT_MAX && text[n] != '\n') {
      line[n] = text[n];
      ++n;
    }
  }
  line[n] = '\0';
  // Any form strtol takes (hexadecimal, octal, a sign); the low 16 bits count.
  return static_cast<UINT16>(strtol(line, nullptr, 0));
}

UINT16 ConnectionId(bool increment) {
  const std::string path = C_Singleton<C_DaemonSettings>::Instance().FileConnectionId();
  const C_ConnectionIdLock lock(path);
  std::string text;
  UINT16 id;
  if (ReadConnectionIdFile(path, text)) {
    id = ConnectionIdFromText(text.data(), text.size());
    if (increment) {
      do {
        id = static_cast<UINT16>(id + 1);
      } while (!IsIssuable(id));
      StoreConnectionId(path, id);
    }
    InfoLog("Conn-id %d", id);
  } else {
    srand(static_cast<unsigned>(C_Time().GetTime().tv_sec));
    do {
      id = static_cast<UINT16>(rand() & 0xFFFF);
    } while (!IsIssuable(id));
    StoreConnectionId(path, id);
  }
  return id;
}

// ---------------------------------------------------------------------------
// Setup data and text conversion.

namespace {

// The owners in the order every address list keeps: bit, bus address.
const struct {
  unsigned long bit;
  unsigned long address;
} kOwners[] = {
    {SETUPADDRESS_Transceiver, COMM_ADDRESS_TRANSCEIVER}, {SETUPADDRESS_Housekeeper, COMM_ADDRESS_HOUSEKEEPER},
    {SETUPADDRESS_RxMain, COMM_ADDRESS_RX_MAIN},          {SETUPADDRESS_RxSub1, COMM_ADDRESS_RX_SUB1},
    {SETUPADDRESS_RxSub2, COMM_ADDRESS_RX_SUB2},
};

const unsigned long kRxAddresses[RXROLE_Count] = {COMM_ADDRESS_RX_MAIN, COMM_ADDRESS_RX_SUB1,
                                                 COMM_ADDRESS_RX_SUB2};

// The text of one unit: up to its first zero, never past its 1024 bytes.
std::string UnitText(const T_PhpMsg& unit) { return std::string(unit.Text, strnlen(unit.Text, sizeof unit.Text)); }

long LengthMinusOne(const std::string& s) { return static_cast<long>(s.size()) - 1; }

// Fills a list from a range; returns the number copied.
template <typename It>
unsigned long FillList(T_TokenIDStaticList& list, It it, It end) {
  unsigned long n = 0;
  for (unsigned long i = 0; i < MAX_COUNT_TOKENID_STATLIST; ++i) list.IDs[i] = TOKENID_UNUSED;
  for (; it != end && n < MAX_COUNT_TOKENID_STATLIST; ++it) list.IDs[n++] = static_cast<UINT32>(*it);
  list.Count = static_cast<UINT32>(n);
  return n;
}

}  // namespace

unsigned long GetAddressByBit(E_SetupDataAddessBit bit) {
  for (const auto& o : kOwners) {
    if (o.bit == static_cast<unsigned long>(bit)) return o.address;
  }
  return 0;
}

unsigned long GetAddressMaskBit(unsigned long address) {
  for (const auto& o : kOwners) {
    if (o.address == address) return o.bit;
  }
  return 0;
}

void GetAddressesByMask(unsigned long mask, std::vector<unsigned long>& addresses) {
  addresses.clear();
  for (const auto& o : kOwners) {
    if (mask & o.bit) addresses.push_back(o.address);
  }
}

unsigned long GetRxAddress(E_RxRoleIndex role) {
  const int r = static_cast<int>(role);
  return (r >= 0 && r < RXROLE_Count) ? kRxAddresses[r] : 0;
}

E_RxRoleIndex GetRxRole(unsigned long address) {
  for (int r = 0; r < RXROLE_Count; ++r) {
    if (kRxAddresses[r] == address) return static_cast<E_RxRoleIndex>(r);
  }
  return ROLE_Invalid;
}

bool RxHasSumSignalServos(E_RX_TYPES type) {
  switch (static_cast<int>(type)) {
    case RXTYPE_None: case RXTYPE_C020: case RXTYPE_C025: case RXTYPE_C220: case RXTYPE_C320:
    case RXTYPE_C321: case RXTYPE_C325: case RXTYPE_C331: case RXTYPE_F020: case RXTYPE_F030:
    case RXTYPE_F031: case RXTYPE_F033: case RXTYPE_F040: case RXTYPE_F041: case RXTYPE_F043:
      return false;
    default:
      return true;
  }
}

unsigned long SumSignalOptCount(E_SUMSIG_OUTPUT option, E_RX_TYPES type) {
  static const unsigned long kChannels[] = {0, 6, 8, 12, 16};
  if (!RxHasSumSignalServos(type)) return 0;
  const int o = static_cast<int>(option);
  return (o >= SUMSIG_6Channels && o <= SUMSIG_16Channels) ? kChannels[o] : 0;
}

unsigned long GetLookupTableLength(S_LookupTableElement* table, unsigned long terminator) {
  if (table == nullptr) return 0;
  unsigned long n = 1;
  while (table[n - 1].ID != terminator) ++n;
  return n;
}

std::ostream& operator<<(std::ostream& os, S_LookupTableElement& element) {
  os << "ID: " << element.ID << ", XML_Path: "
     << std::string(element.XmlPath, strnlen(element.XmlPath, sizeof element.XmlPath))
     << ", Offset: " << element.Offset << ", DataNode: " << element.DataNode << ", ";
  return os;
}

unsigned long Convert(T_TokenIDStaticList& list, const std::vector<unsigned long>& ids, unsigned long start) {
  if (start > ids.size()) start = ids.size();
  return start + FillList(list, ids.begin() + static_cast<long>(start), ids.end());
}

unsigned long Convert(T_TokenIDStaticList& list, const std::list<unsigned long>& ids, unsigned long start) {
  auto it = ids.begin();
  for (unsigned long i = 0; i < start && it != ids.end(); ++i) ++it;
  return FillList(list, it, ids.end());
}

std::string PrintTokenStaticList(const T_TokenIDStaticList& list) {
  const UINT32 count = list.Count < MAX_COUNT_TOKENID_STATLIST ? list.Count : MAX_COUNT_TOKENID_STATLIST;
  std::string text;
  char buf[16];
  for (UINT32 i = 0; i < count; ++i) {
    snprintf(buf, sizeof buf, "0x%x%s", list.IDs[i], i + 1 < count ? ", " : "; ");
    text += buf;
  }
  return text;
}

long Convert(T_PhpMsg& unit, const std::string& text, unsigned long) {
  // As strncpy: up to the first zero or the unit's end, zero-filled behind.
  const size_t n = strnlen(text.c_str(), sizeof unit.Text);
  memcpy(unit.Text, text.c_str(), n);
  memset(unit.Text + n, 0, sizeof unit.Text - n);
  return static_cast<long>(n) - 1;
}

long Convert(std::string& target, const T_PhpMsg& unit, unsigned long position) {
  target.insert(position, UnitText(unit));
  return LengthMinusOne(target);
}

long Convert(std::vector<T_PhpMsg>& units, const std::string& text, unsigned long index) {
  if (index > units.size()) throw std::out_of_range("text unit index beyond the units");
  std::vector<T_PhpMsg> pieces;
  size_t at = 0;
  do {
    T_PhpMsg unit;
    memset(&unit, 0, sizeof unit);
    const size_t n = std::min(text.size() - at, sizeof unit.Text);
    memcpy(unit.Text, text.data() + at, n);
    pieces.push_back(unit);
    at += n;
  } while (at < text.size());
  units.insert(units.begin() + static_cast<long>(index), pieces.begin(), pieces.end());
  return static_cast<long>(units.size()) - 1;
}

long Convert(std::string& target, const std::vector<T_PhpMsg>& units, unsigned long) {
  for (const T_PhpMsg& unit : units) target += UnitText(unit);
  return LengthMinusOne(target);
}

long Convert(std::string& target, const std::string& text, unsigned long count) {
  target.append(text, 0, count);
  return LengthMinusOne(target);
}

// JsonCpp 1.9 marks the reader and the compact writer deprecated; they are
// the interface the daemons speak.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
long Convert(std::string& target, const Json::Value& value, unsigned long) {
  Json::FastWriter writer;
  target = writer.write(value);
  return LengthMinusOne(target);
}

long Convert(Json::Value& value, const std::string& text, unsigned long) {
  Json::Reader reader;
  bool parsed = false;
  try {
    parsed = reader.parse(text, value, true);
  } catch (const Json::Exception&) {
    // The reader throws instead of failing on nesting deeper than it allows.
  }
  if (!parsed) {
    value = Json::Value();
    return ERROR_JSON_Invalid;
  }
  return static_cast<long>(value.size());
}
#pragma GCC diagnostic pop

int rmkdir(const char* path, unsigned int mode) {
  char buf[MAX_STRING_LEN];
  if (path == nullptr || path[0] == '\0') return ENOENT;
  const size_t len = strnlen(path, sizeof buf);
  if (len >= sizeof buf) return ENAMETOOLONG;
  memcpy(buf, path, len + 1);
  if (len > 1 && buf[len - 1] == '/') buf[len - 1] = '\0';
  for (char* p = buf + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    mkdir(buf, mode);
    *p = '/';
  }
  return mkdir(buf, mode) == 0 ? 0 : errno;
}

char* itoa(int value, char* buffer, int radix) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char* p = buffer;
  if (radix >= 2 && radix <= 36) {
    // The magnitude in unsigned arithmetic: the most negative value has no
    // positive int.
    unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    do {
      *p++ = kDigits[magnitude % static_cast<unsigned int>(radix)];
      magnitude /= static_cast<unsigned int>(radix);
    } while (magnitude != 0);
    if (value < 0) *p++ = '-';
  }
  *p = '\0';
  reverse(buffer);
  return buffer;
}

void reverse(char* text) {
  if (text == nullptr) return;
  for (char *a = text, *b = text + strlen(text); a < b && a < --b; ++a) std::swap(*a, *b);
}

void wcsreverse(char*) {}

void itowc(int, char*, int) {}

bool Global_Init() { return true; }

// ---- C_POSIXSemaphore ----

static_assert(CREATE_EXCL == 0x2C0, "the flag word of a creating side");

namespace {
// Why the named semaphore just opened cannot be used, or an empty text.
// glibc keeps it in "/dev/shm/sem." and the name without its leading
// slashes, and maps that file without looking at its size: the first wait or
// post on one cut short raises SIGBUS. The objects are open to every user,
// so any of them can leave one so. A file that has gone since the open says
// nothing of what was opened, and passes.
std::string SemaphoreFault(const std::string& name) {
  const size_t start = name.find_first_not_of('/');
  const std::string file = "/dev/shm/sem." + (start == std::string::npos ? "" : name.substr(start));
  struct stat st;
  if (lstat(file.c_str(), &st) != 0) return std::string();
  if (!S_ISREG(st.st_mode)) return "It is damaged: not a semaphore";
  if (st.st_size < static_cast<off_t>(sizeof(sem_t))) {
    return "It is damaged: " + std::to_string(st.st_size) + " bytes, fewer than " +
           std::to_string(sizeof(sem_t));
  }
  return std::string();
}
}  // namespace

C_POSIXSemaphore::C_POSIXSemaphore() : m_Sem(nullptr), m_Flags(0) {}

C_POSIXSemaphore::C_POSIXSemaphore(std::string name, unsigned long flags)
    : m_Name(std::move(name)), m_Sem(nullptr), m_Flags(flags) {
  if (m_Name.at(0) != '/') throw C_Exception(std::string("Semaphore name must begin with '/' "));
  if (m_Flags & O_EXCL) {
    sem_t* stale = sem_open(m_Name.c_str(), 0);
    if (stale != SEM_FAILED) {
      sem_close(stale);
      sem_unlink(m_Name.c_str());
    }
  }
  sem_t* sem = sem_open(m_Name.c_str(), static_cast<int>(m_Flags & O_CREAT), SEM_UMASK, SEM_INIT_VAL);
  if (sem == SEM_FAILED) {
    throw C_MsgException(512, "Could not open semaphore %s. %s", m_Name.c_str(), strerror(errno));
  }
  const std::string fault = SemaphoreFault(m_Name);
  if (!fault.empty()) {
    sem_close(sem);
    throw C_MsgException(512, "Could not open semaphore %s. %s", m_Name.c_str(), fault.c_str());
  }
  m_Sem = sem;
}

C_POSIXSemaphore::~C_POSIXSemaphore() {
  if (m_Sem == nullptr) return;
  sem_close(m_Sem);
  if (m_Flags & O_CREAT) sem_unlink(m_Name.c_str());
}

bool C_POSIXSemaphore::Wait(long ms) {
  if (m_Sem == nullptr) return false;
  int rc;
  if (ms < 0) {
    rc = sem_wait(m_Sem);
  } else {
    const timespec deadline = AddMs(ReadClock(), ms);
    rc = sem_timedwait(m_Sem, &deadline);
  }
  if (rc == 0) return true;
  const int err = errno;
  if (err == ETIMEDOUT) {
    InfoLog("Semaphore wait for %s timed out. %s:%d", m_Name.c_str(), OSTREL_FILE, __LINE__);
    return false;
  }
  throw C_Exception("Semaphore wait for %s returned %d and caused an error: %s. %s:%d", m_Name.c_str(),
                    rc, strerror(err), OSTREL_FILE, __LINE__);
}

void C_POSIXSemaphore::Post() {
  if (m_Sem == nullptr) return;
  const int rc = sem_post(m_Sem);
  if (rc != 0) throw C_Exception("Semaphore post returned %d andcaused an error: %s", rc, strerror(errno));
}

// ---- C_SYSVSemaphore ----

namespace {
// The argument semctl reads for SETVAL; callers define it themselves.
union U_SemUn {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

int SemGetVal(int id) { return semctl(id, SYSVSEM_SEM, GETVAL); }
}  // namespace

C_SYSVSemaphore::C_SYSVSemaphore() : m_Id(-1), m_Op(), m_Value(0), m_Flags(0) {}

C_SYSVSemaphore::C_SYSVSemaphore(std::string keyFile, char projectId, int initialValue,
                                 unsigned long flags)
    : m_Id(-1), m_Op(), m_Value(0), m_Flags(flags) {
  const key_t key = ftok(keyFile.c_str(), projectId);
  if (key < 0) {
    throw C_Exception("%s: Failed to generate unique key. Wrong ftok file name?", keyFile.c_str());
  }
  m_Id = semget(key, PHP_SEM_NUM, static_cast<int>(m_Flags & IPC_CREAT) | SEM_UMASK);
  if (m_Id < 0) throw C_Exception("Could not open PHP semaphore. %s", strerror(errno));
  if (!(m_Flags & IPC_CREAT)) return;

  // PHP's handshake: wait until no one else sets the value, take the guard
  // and count this process as a user; set the lock; release the guard.
  struct sembuf enter[3] = {{SYSVSEM_SETVAL, 0, 0},
                            {SYSVSEM_SETVAL, 1, SEM_UNDO},
                            {SYSVSEM_USAGE, 1, SEM_UNDO}};
  if (semop(m_Id, enter, 3) != 0) {
    throw C_Exception("Creating PHP semaphore failed to initialize. %s", strerror(errno));
  }
  struct sembuf leave = {SYSVSEM_SETVAL, -1, SEM_UNDO};
  U_SemUn arg;
  arg.val = initialValue;
  if (semctl(m_Id, SYSVSEM_SEM, SETVAL, arg) != 0) {
    const int err = errno;
    semop(m_Id, &leave, 1);
    throw C_Exception("Creating PHP semaphore failed to initialize. %s", strerror(err));
  }
  if (semop(m_Id, &leave, 1) != 0) {
    throw C_Exception("Creating PHP semaphore failed to initialize. %s", strerror(errno));
  }
  m_Value = SemGetVal(m_Id);
}

C_SYSVSemaphore::~C_SYSVSemaphore() {
  if ((m_Flags & IPC_CREAT) && m_Id >= 0) semctl(m_Id, 0, IPC_RMID);
}

bool C_SYSVSemaphore::Wait(long ms) { return Op(true, ms); }

bool C_SYSVSemaphore::Post() { return Op(false, -1); }

bool C_SYSVSemaphore::Op(bool wait, long ms) {
  m_Op.sem_num = SYSVSEM_SEM;
  m_Op.sem_op = wait ? -1 : 1;
  m_Op.sem_flg = SEM_UNDO;
  int rc;
  if (ms < 1) {
    rc = semop(m_Id, &m_Op, 1);
  } else {
    timespec limit;
    limit.tv_sec = static_cast<time_t>(ms / 1000);
    limit.tv_nsec = (ms % 1000) * 1000000L;
    rc = semtimedop(m_Id, &m_Op, 1, &limit);
  }
  if (rc != 0) throw C_Exception("Failed to wait/post PHP semaphore. %s", strerror(errno));
  m_Value = SemGetVal(m_Id);
  return true;
}

int C_SYSVSemaphore::Value() {
  m_Value = SemGetVal(m_Id);
  return m_Value;
}

// ---- C_ThreadMutex ----

C_ThreadMutex::C_ThreadMutex(std::string name, unsigned long flags)
    : m_Flags(flags), m_Name(std::move(name)), m_Locked(false) {
  Init();
}

C_ThreadMutex::C_ThreadMutex(unsigned long flags) : m_Flags(flags), m_Locked(false) { Init(); }

void C_ThreadMutex::Init() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_PRIVATE);
  // glibc refuses a ceiling below the lowest real-time priority; without the
  // priority-protect protocol the ceiling has no effect anyway.
  pthread_mutexattr_setprioceiling(&attr, 0);
  const int rc = pthread_mutex_init(&m_Mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) throw C_Exception("pthread_mutex_init returned %d. Error: %s", rc, strerror(rc));
}

C_ThreadMutex::~C_ThreadMutex() {
  if (m_Locked) {
    pthread_mutex_unlock(&m_Mutex);
    m_Locked = false;
  }
  const int rc = pthread_mutex_destroy(&m_Mutex);
  if (rc != 0) InfoLog("pthread_mutex_destroy returned %d and caused the error: %s", rc, strerror(rc));
}

namespace {
// After EOWNERDEAD the caller holds the mutex: it gives it back before the
// failure is reported, so that it holds nothing it did not ask for.
void ReleaseOwnerDead(pthread_mutex_t* mutex) {
  const int rc = pthread_mutex_unlock(mutex);
  if (rc != 0) throw C_Exception("Thread mutex unlock returned %d and caused an error: %s", rc, strerror(rc));
}
}  // namespace

bool C_ThreadMutex::Lock() {
  const int rc = pthread_mutex_lock(&m_Mutex);
  if (rc == 0) {
    m_Locked = true;
    return true;
  }
  if (rc == EOWNERDEAD) {
    ReleaseOwnerDead(&m_Mutex);
    m_Locked = false;
  }
  throw C_Exception("Thread mutex lock returned %d and caused an error: %s", rc, strerror(rc));
}

bool C_ThreadMutex::Lock(long ms) {
  const timespec deadline = AddMs(ReadClock(), ms);
  const int rc = pthread_mutex_timedlock(&m_Mutex, &deadline);
  if (rc == 0) {
    m_Locked = true;
    return true;
  }
  if (rc == ETIMEDOUT) {
    InfoLog("Thread mutex %s lock timed out", m_Name.c_str());
    return false;
  }
  if (rc == EOWNERDEAD) {
    ReleaseOwnerDead(&m_Mutex);
    m_Locked = false;
  }
  throw C_Exception("Thread mutex %s lock returned %d and caused an error: %s", m_Name.c_str(), rc,
                    strerror(rc));
}

void C_ThreadMutex::Unlock() {
  const int rc = pthread_mutex_unlock(&m_Mutex);
  if (rc != 0) throw C_Exception("Thread mutex unlock returned %d and caused an error: %s", rc, strerror(rc));
  m_Locked = false;
}

}  // namespace ostrel
