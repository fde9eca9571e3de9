// The daemon library's own constants and its throw convention.
#ifndef HX420_SHARED_DEFINES_H
#define HX420_SHARED_DEFINES_H

#include <fcntl.h>
#include <sys/ipc.h>

#include <string>

#include "shared/ostrel_error.h"

#define MAX_ERROR_MSG 0x100  // bytes of an exception's text, terminator included
#define MAX_STRING_LEN 256   // bytes of a syslog line's text, terminator included
#define MAX_TIMESPEC_NS 1000000000L  // nanoseconds of one second

#define CONNECTIONID_DEFAULT 0xAAAA
#define TIMEOUT_INFINITE (-1)

// Closes a descriptor that is open (0 included) and marks it closed with -1.
#define CLOSE_FD(fd)  \
  do {                \
    if ((fd) >= 0) {  \
      ::close(fd);    \
      (fd) = -1;      \
    }                 \
  } while (0)

// The daemons' run-time directory and the JSON request socket in it.
#define TMPFS_PATH "/var/run"
#define SOCKET_PATH_XMLRQ TMPFS_PATH "/xmlrq.sock"

#define JSON_KEY_ERROR "error"
#define JSON_KEY_CODE "code"
#define JSON_KEY_TEXT "text"

namespace ostrel {
// The base name of a source path, so that " file:line" trailers stay short
// however deep the build tree lies.
constexpr const char* SourceBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}
}  // namespace ostrel

#define OSTREL_FILE (::ostrel::SourceBaseName(__FILE__))

// The trailer " file:line," as format text and its two arguments, for code
// that builds its own format: C_Exception("Bad value" FMT_TRAILER_FILE_LINE).
#define FMT_TRAILER_FILE_LINE " %s:%d,", OSTREL_FILE, __LINE__
// Appends ". In file: <file>, line:<line>" to a stream message.
#define HANG_STREAM_FILE_LINE ". In file: " << OSTREL_FILE << ", line:" << __LINE__

#define OSTREL_STR_TRAILER(sep) \
  (std::string(" ") + OSTREL_FILE + ":" + std::to_string(__LINE__) + (sep))

#define THROW_EXCPTN(msg) throw ::ostrel::C_Exception(msg " %s:%d,", OSTREL_FILE, __LINE__)
#define THROW_MSGEXCPTN(err, msg) \
  throw ::ostrel::C_MsgException((err), msg " %s:%d", OSTREL_FILE, __LINE__)
#define THROW_MSGEXCPTN_STR(err, msg) \
  throw ::ostrel::C_MsgException((err), std::string(msg) + OSTREL_STR_TRAILER(""))

#define ASSERT_EXCPTN_NULLPTR(x, msg)                                                   \
  do {                                                                                  \
    if ((x) == nullptr)                                                                 \
      throw ::ostrel::C_MsgException(ERROR_NullPtr, msg " %s:%d,", OSTREL_FILE, __LINE__); \
  } while (0)
#define ASSERT_EXCPTN_NULLPTR_STR(x, msg)                                                     \
  do {                                                                                        \
    if ((x) == nullptr)                                                                       \
      throw ::ostrel::C_MsgException(ERROR_NullPtr, std::string(msg) + OSTREL_STR_TRAILER(",")); \
  } while (0)
#define ASSERT_EXCPTN_EMPTYSTR(x, msg)                                                     \
  do {                                                                                     \
    if (std::string(x).empty())                                                            \
      throw ::ostrel::C_MsgException(ERROR_SHMEM_NoMsgQueue, msg " %s:%d,", OSTREL_FILE,   \
                                     __LINE__);                                            \
  } while (0)
#define THROW_DYNAMICCAST THROW_MSGEXCPTN(ERROR_NullPtr, "Dynamic cast failed")
#define THROW_EXCPTN_NONODE(name) THROW_MSGEXCPTN_STR(ERROR_XML_NoNode, "No such node: " + (name))
#define THROW_EXCPTN_NOINDEX(index, where)                                                 \
  throw ::ostrel::C_MsgException(ERROR_GEN_NoIndex, "No such index %d in %s" " %s:%d,",  \
                                 (int)(index), (where), OSTREL_FILE, __LINE__)

// Logs the word "here".
#define HERE ::ostrel::InfoLog("here")
#ifndef TRACE  // the serial tools' debug.h gives the name to Debug_Printf
#define TRACE ::ostrel::InfoLog
#endif

// Texts of the measurement units (UTF-8).
#define UNIT_STR_AMPERE "A"
#define UNIT_STR_MAMPERE "mA"
#define UNIT_STR_DEGREE "deg"
#define UNIT_STR_DEGREE_F "\xC2\xB0" "F"  // °F
#define UNIT_STR_DEGREE_C "\xC2\xB0" "C"  // °C
#define UNIT_STR_MPS "m/s"
#define UNIT_STR_PERCENT "%"
#define UNIT_STR_SEC "s"
#define UNIT_STR_MS "ms"
#define UNIT_STR_VOLT "V"
#define UNIT_STR_MVOLT "mV"

// 12-bit function values span -2048..2048 for -100..100 %, servo values the
// same numbers for -200..200 %; values made from percent stay within +-2047.
#define MAX_12BIT_VALUE_F 2048.0
#define MAX_PERCENT_FUNCTION_F 100.0
#define MAX_PERCENT_SERVO_F 200.0
#define MIN_12BIT_VALUE_F_FORCE (-2047.0)
#define MAX_12BIT_VALUE_F_FORCE 2047.0

#define INDEX_INVALID 0xFFFF  // index of something a table does not hold
// Flag word of named IPC objects: the creating side passes CREATE_EXCL, a
// user 0. Each class looks at its own bits only: a POSIX semaphore at O_CREAT
// (create, and remove on destruction) and O_EXCL (remove a stale one first),
// a System V set or queue at IPC_CREAT.
#define CREATE_EXCL (O_CREAT | O_EXCL | IPC_CREAT)
#define SEM_UMASK 0666    // access mode of created semaphores
#define SEM_INIT_VAL 1    // initial value of a created POSIX semaphore

// A System V semaphore set in the layout the web front end's PHP uses.
#define PHP_SEM_NUM 3     // semaphores in the set
#define SYSVSEM_SEM 0     // the lock
#define SYSVSEM_USAGE 1   // count of the processes that attached
#define SYSVSEM_SETVAL 2  // guard taken while the lock's value is set

// Flags of a daemon queue message (MSG::Flags).
#define MSG_WAIT 0x001
#define MSG_NREAD 0x002  // set on every command SendCmd sends
#define MSG_SENT 0x004
#define MSG_ANSW 0x008
#define MSG_NEW 0x010
#define MSG_FROM_MSNGR 0x020
#define MSG_TO_MSNGR 0x040
#define MSG_MSNGR_SND 0x080
#define MSG_MSNGR_RCV 0x100

// Project characters of the daemon system's ftok keys.
#define LNX_CPTMSG_PROJID '1'
#define LNX_CMDMSG_PROJID '3'
#define LNX_CMDMSGSEM_PROJID '4'
#define LNX_CMDMSGPHP_PROJID '1'
#define LNX_CMDMSGPHPSEM_PROJID '2'

#define MSG_UMASK 0666    // access mode of a created message queue
#define MAX_SEM_DELAY 7   // ms a receive waits for the semaphore to look at the queue

// The transceiver daemon: its name, also the key file of its queue in the
// daemon directory.
#define TRXD_NAME "hx420_trxd"

// The daemon settings file; its directory is fixed.
#define FILE_NAME_CONFIG "general.ini"

#endif
