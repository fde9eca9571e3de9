// The end point of a daemon's System V message queue: keyed by ftok of a key
// file and a project character, every access guarded by a named POSIX
// semaphore shared by all users of the queue.
#ifndef HX420_SHARED_MSG_H
#define HX420_SHARED_MSG_H

#include <sys/msg.h>

#include <string>
#include <type_traits>

#include "shared/global.h"
#include "shared/types.h"

namespace ostrel {

// Bytes behind every message on a queue; they carry nothing and are zero.
const size_t MSG_SPARE_BYTES = 4;
// Byte limit a creating end point asks for: 32 transfers of a MSG.
const size_t MSG_QUEUE_BYTES = 32 * (sizeof(MSG) + MSG_SPARE_BYTES);
static_assert(sizeof(MSG) + MSG_SPARE_BYTES == 1564, "a queue transfer carries 1564 bytes");
static_assert(MSG_QUEUE_BYTES == 50048, "the queue holds 32 transfers");

// The queue. With IPC_CREAT in the flag word the end point creates the queue
// (or takes over one left with its messages) and removes it when destroyed;
// the semaphore follows its own flags (C_POSIXSemaphore). Flags 0 use an
// existing queue and semaphore and remove neither. Not for two threads at
// once: the transfer buffers are members.
template <class TSend, class TReceive>
class C_LinuxMsg {
  static_assert(std::is_trivially_copyable<TSend>::value && std::is_trivially_copyable<TReceive>::value,
                "queue messages are copied byte for byte");

 public:
  // Throws what the semaphore throws, or C_Exception when the key file
  // gives no key or the queue cannot be opened.
  C_LinuxMsg(std::string keyFile, char projectId, long type, std::string semName, unsigned long flags);
  C_LinuxMsg(const C_LinuxMsg&) = delete;
  C_LinuxMsg& operator=(const C_LinuxMsg&) = delete;
  virtual ~C_LinuxMsg();

  // Puts the message on the queue with this end point's type. ms limits the
  // whole send (-1: no limit), also the retries while the queue is full;
  // false when it passes. A message that can never go through throws
  // C_Exception with the reason: the queue was removed (a daemon that ended
  // or restarted), its byte limit is below one transfer (checked whenever
  // it is full), or it refuses the message otherwise.
  bool Send(const TSend& msg, long ms, unsigned long unused);
  // Takes the first message of the type (0 any, > 0 that type, < 0 the
  // lowest type up to its magnitude) into msg. An empty queue, or a busy
  // semaphore for MAX_SEM_DELAY ms, returns false at once; ms limits the
  // wait for the semaphore after that. On false msg is left as it was.
  // A message longer than a transfer is taken off the queue and dropped,
  // with a log line, and the next one is taken in its place; a receive
  // drops at most 32 of them and then returns false. A queue that was
  // removed, or that fails otherwise, throws C_Exception (msg untouched).
  bool Receive(TReceive& msg, long type, long ms, unsigned long unused);

  long Type() const { return m_Type; }
  int QueueId() const { return m_Id; }

 protected:
  // Sends the send buffer as it stands, under the semaphore; see Send.
  bool Transmit(long ms);

  template <class T>
  struct T_Transfer {
    long mtype;
    char mtext[sizeof(T) + MSG_SPARE_BYTES];
  };

  C_POSIXSemaphore m_Sem;
  int m_Id;
  long m_Type;
  T_Transfer<TReceive> m_RcvBuf;
  T_Transfer<TSend> m_SndBuf;
  std::string m_KeyFile;
  char m_ProjectId;
  unsigned long m_Flags;
  struct msqid_ds m_Status;
};

// The queue of a daemon, carrying MSG records.
class C_LinuxDaemonMsg : private C_LinuxMsg<MSG, MSG> {
 public:
  C_LinuxDaemonMsg(std::string keyFile, char projectId, long type, std::string semName,
                   unsigned long flags);
  virtual ~C_LinuxDaemonMsg();

  using C_LinuxMsg<MSG, MSG>::Send;
  using C_LinuxMsg<MSG, MSG>::Receive;
  using C_LinuxMsg<MSG, MSG>::Type;
  using C_LinuxMsg<MSG, MSG>::QueueId;

  // Sends the command as a MSG from this end point: Sender its type, Flags
  // the given bits with MSG_NREAD, Cmd and a copy of the parameters; the
  // results are those of Send.
  bool SendCmd(int cmd, const CmdParam& param, long ms, unsigned long flags);
};

}  // namespace ostrel

#endif
