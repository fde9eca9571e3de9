#include "shared/msg.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace ostrel {

namespace {
// Pause between two tries to send to a full queue. The semaphore is free
// meanwhile, so that a receiver can drain the queue.
const long kFullRetryUs = 1000;
// Messages too long for a transfer that one receive takes off the queue at
// most before it gives up (the next receive goes on): as many as the queue
// is made to hold, so that a flood of them cannot hold a receive for long.
const unsigned kMaxDropped = 32;
// Longest limit a send counts down (about 290 years): a longer one waits
// as long, and the deadline's arithmetic stays in range.
const long long kLongestSendMs = LLONG_MAX / 1000 / 1000;

long long MonotonicUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Whether queue id is gone, after a call on it failed with err: EIDRM, or
// EINVAL (also the answer to a size or a type the queue refuses) when the
// queue no longer answers either.
bool Removed(int id, int err) {
  if (err == EIDRM) return true;
  if (err != EINVAL) return false;
  struct msqid_ds ds;
  return msgctl(id, IPC_STAT, &ds) != 0 && (errno == EINVAL || errno == EIDRM);
}

// Throws the failure of an operation ("send to", "receive from") on the
// queue of the key file: the message cannot go through there.
[[noreturn]] void ThrowQueueFailure(const char* what, int id, const std::string& keyFile, int err) {
  if (Removed(id, err)) {
    throw C_Exception("Failed to %s msg queue %d of %s. The queue was removed", what, id, keyFile.c_str());
  }
  throw C_Exception("Failed to %s msg queue %d of %s. %s", what, id, keyFile.c_str(), strerror(err));
}
}  // namespace

template <class TSend, class TReceive>
C_LinuxMsg<TSend, TReceive>::C_LinuxMsg(std::string keyFile, char projectId, long type,
                                        std::string semName, unsigned long flags)
    : m_Sem(std::move(semName), flags),
      m_Id(-1),
      m_Type(type),
      m_RcvBuf(),
      m_SndBuf(),
      m_KeyFile(std::move(keyFile)),
      m_ProjectId(projectId),
      m_Flags(flags),
      m_Status() {
  const key_t key = ftok(m_KeyFile.c_str(), m_ProjectId);
  if (key < 0) throw C_Exception(std::string("Failed to generate unique key. Wrong ftok file name?"));
  m_Id = msgget(key, static_cast<int>(m_Flags & IPC_CREAT) | MSG_UMASK);
  if (m_Id < 0) throw C_Exception("Failed to generate unique msg id. %s", strerror(errno));
  if (m_Flags & IPC_CREAT) {
    // Raising the byte limit needs a privilege the process may lack; the
    // queue then keeps the system's limit.
    msgctl(m_Id, IPC_STAT, &m_Status);
    m_Status.msg_qbytes = MSG_QUEUE_BYTES;
    m_Status.msg_perm.mode = MSG_UMASK;
    msgctl(m_Id, IPC_SET, &m_Status);
    msgctl(m_Id, IPC_STAT, &m_Status);
  }
}

template <class TSend, class TReceive>
C_LinuxMsg<TSend, TReceive>::~C_LinuxMsg() {
  if (m_Id >= 0 && (m_Flags & IPC_CREAT)) msgctl(m_Id, IPC_RMID, nullptr);
}

template <class TSend, class TReceive>
bool C_LinuxMsg<TSend, TReceive>::Send(const TSend& msg, long ms, unsigned long) {
  std::memcpy(m_SndBuf.mtext, &msg, sizeof msg);  // the spare bytes behind stay zero
  return Transmit(ms);
}

template <class TSend, class TReceive>
bool C_LinuxMsg<TSend, TReceive>::Transmit(long ms) {
  m_SndBuf.mtype = m_Type;
  // The whole send, retries included, keeps within ms (none for ms < 0).
  const long long end = ms < 0 ? 0 : MonotonicUs() + std::min<long long>(ms, kLongestSendMs) * 1000;
  long left = ms;
  for (;;) {
    if (!m_Sem.Wait(left)) return false;
    const int rc = msgsnd(m_Id, &m_SndBuf, sizeof m_SndBuf.mtext, IPC_NOWAIT);
    const int err = errno;
    m_Sem.Post();
    if (rc == 0) return true;
    // Anything but a full queue, and a queue that can never hold the
    // message (its owner may lower the limit at any time), is for good.
    if (err != EAGAIN) ThrowQueueFailure("send to", m_Id, m_KeyFile, err);
    struct msqid_ds ds;
    if (msgctl(m_Id, IPC_STAT, &ds) != 0) ThrowQueueFailure("send to", m_Id, m_KeyFile, errno);
    if (ds.msg_qbytes < sizeof m_SndBuf.mtext) {
      throw C_Exception("Failed to send to msg queue %d of %s. A message of %zu bytes never fits its limit of "
                        "%lu bytes",
                        m_Id, m_KeyFile.c_str(), sizeof m_SndBuf.mtext, static_cast<unsigned long>(ds.msg_qbytes));
    }
    long long pause = kFullRetryUs;
    if (ms >= 0) {
      const long long leftUs = end - MonotonicUs();
      if (leftUs <= 0) return false;
      if (leftUs < pause) pause = leftUs;
    }
    usleep(static_cast<useconds_t>(pause));
    if (ms >= 0) left = static_cast<long>(std::max(0LL, end - MonotonicUs()) / 1000);
  }
}

template <class TSend, class TReceive>
bool C_LinuxMsg<TSend, TReceive>::Receive(TReceive& msg, long type, long ms, unsigned long) {
  std::memset(&m_Status, 0, sizeof m_Status);
  if (m_Sem.Wait(MAX_SEM_DELAY)) {
    const int rc = msgctl(m_Id, IPC_STAT, &m_Status);
    const int err = errno;
    m_Sem.Post();
    if (rc != 0) ThrowQueueFailure("receive from", m_Id, m_KeyFile, err);
  }
  if (m_Status.msg_qnum == 0) return false;

  if (!m_Sem.Wait(ms)) return false;
  // Never waits on the queue while holding the semaphore: the others need
  // it to fill the queue.
  ssize_t n;
  int err = 0;
  long droppedTypes[kMaxDropped];
  unsigned dropped = 0;
  for (;;) {
    n = msgrcv(m_Id, &m_RcvBuf, sizeof m_RcvBuf.mtext, type, IPC_NOWAIT);
    if (n >= 0) break;
    err = errno;
    if (err != E2BIG || dropped == kMaxDropped) break;
    // Longer than a transfer: the kernel leaves it first in line, where it
    // would block the queue for good. It is taken off, cut to the buffer.
    if (msgrcv(m_Id, &m_RcvBuf, sizeof m_RcvBuf.mtext, type, IPC_NOWAIT | MSG_NOERROR) < 0) {
      err = errno;
      break;
    }
    droppedTypes[dropped++] = m_RcvBuf.mtype;
  }
  if (n >= 0) {
    // A shorter message reads as if the buffer had been cleared before.
    std::memset(m_RcvBuf.mtext + n, 0, sizeof m_RcvBuf.mtext - static_cast<size_t>(n));
    std::memcpy(&msg, m_RcvBuf.mtext, sizeof msg);
  }
  m_Sem.Post();
  for (unsigned i = 0; i < dropped; ++i) {  // once the others may use the queue again
    InfoLog("Dropped a message of type %ld longer than %zu bytes from the queue", droppedTypes[i],
            sizeof m_RcvBuf.mtext);
  }
  // None of the type (ENOMSG), or more too long than one receive drops, is
  // no message; anything else is a failure of the queue.
  if (n < 0 && err != ENOMSG && err != E2BIG) ThrowQueueFailure("receive from", m_Id, m_KeyFile, err);
  return n >= 0;
}

template class C_LinuxMsg<MSG, MSG>;

C_LinuxDaemonMsg::C_LinuxDaemonMsg(std::string keyFile, char projectId, long type, std::string semName,
                                   unsigned long flags)
    : C_LinuxMsg<MSG, MSG>(std::move(keyFile), projectId, type, std::move(semName), flags) {}

C_LinuxDaemonMsg::~C_LinuxDaemonMsg() {}

bool C_LinuxDaemonMsg::SendCmd(int cmd, const CmdParam& param, long ms, unsigned long flags) {
  // Built in place in the send buffer, which Send would copy it into.
  MSG msg;
  msg.Sender = static_cast<int32_t>(m_Type);
  msg.Flags = static_cast<UINT32>(flags | MSG_NREAD);
  msg.Cmd = cmd;
  std::memcpy(m_SndBuf.mtext, &msg, offsetof(MSG, Param));
  std::memcpy(m_SndBuf.mtext + offsetof(MSG, Param), &param, sizeof param);
  return Transmit(ms);
}

}  // namespace ostrel
