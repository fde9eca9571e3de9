#include "shared/service/socket-class.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shared/defines.h"
#include "shared/exceptions.h"
#include "shared/global.h"

namespace ostrel {

namespace {
// The largest count 16 digits hold.
const unsigned long long kFrameCountMax = 9999999999999999ULL;
// Bytes the first read of a text may take; later reads double, so that a
// header announcing more than arrives costs no more memory than what came.
const unsigned long kFrameFirstChunk = 1024;
}  // namespace

long FrameHeaderCount(const unsigned char* header, unsigned long size) {
  if (header == nullptr || size != FRAME_HEADER_SIZE) return -1;
  long count = 0;
  for (unsigned long i = 0; i < size; ++i) {
    if (header[i] < '0' || header[i] > '9') return -1;
    const int digit = header[i] - '0';
    if (count > (LONG_MAX - digit) / 10) return -1;  // beyond a 32-bit long
    count = count * 10 + digit;
  }
  return count;
}

bool FrameHeaderFormat(unsigned long long count, unsigned char* header) {
  if (count > kFrameCountMax) return false;
  char text[FRAME_HEADER_SIZE + 1];  // room for snprintf's terminator
  snprintf(text, sizeof text, "%0*llu", static_cast<int>(FRAME_HEADER_SIZE), count);
  memcpy(header, text, FRAME_HEADER_SIZE);
  return true;
}

// ---- I_SocketCommunicationUnix ----

long I_SocketCommunicationUnix::Send(int fd, const unsigned char* data, unsigned long length,
                                     unsigned long flags) {
  if (data == nullptr) return -1;
  ssize_t r;
  do {
    r = send(fd, data, length, static_cast<int>(flags) | MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    const int err = errno;  // the caller may look at it; syslog may change it
    InfoLog("Connection closed by other side");
    errno = err;
  }
  return r;
}

long I_SocketCommunicationUnix::SendAll(int fd, const unsigned char* data, unsigned long length,
                                        unsigned long flags) {
  if (length < 1) return 0;
  unsigned long sent = 0;
  while (sent < length) {
    long r = Send(fd, data + sent, length - sent, flags);
    if (r < 0) return r;
    if (r == 0) return -1;  // a stream send moves at least one byte or fails
    sent += static_cast<unsigned long>(r);
  }
  return static_cast<long>(length);
}

long I_SocketCommunicationUnix::Recv(int fd, unsigned char* buffer, unsigned long length,
                                     unsigned long flags) {
  if (buffer == nullptr) return -1;
  ssize_t r;
  do {
    r = recv(fd, buffer, length, static_cast<int>(flags));
  } while (r < 0 && errno == EINTR);
  return r;
}

long I_SocketCommunicationUnix::RecvAll(int fd, unsigned char* buffer, unsigned long length,
                                        unsigned long bufferSize, unsigned long flags) {
  if (bufferSize == 0 || length < 1) return 0;
  const unsigned long limit = std::min(length, bufferSize);
  unsigned long received = 0;
  while (received < limit) {
    long r = Recv(fd, buffer + received, limit - received, flags);
    if (r < 0) return r;
    if (r == 0) break;  // the peer closed
    received += static_cast<unsigned long>(r);
  }
  return static_cast<long>(received);
}

// ---- I_SocketStringStreamComm ----

long I_SocketStringStreamComm::Send(int fd, const std::string& text, unsigned long flags) {
  unsigned char header[FRAME_HEADER_SIZE];
  if (!FrameHeaderFormat(text.size(), header)) return -1;
  long r = SendAll(fd, header, FRAME_HEADER_SIZE, flags);
  if (r < 0) return r;
  return SendAll(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size(), flags);
}

long I_SocketStringStreamComm::Recv(int fd, std::string& text, unsigned long flags) {
  unsigned char header[FRAME_HEADER_SIZE];
  long r = RecvAll(fd, header, FRAME_HEADER_SIZE, FRAME_HEADER_SIZE, flags);
  if (r <= 0) return r;  // a failure, or the peer closed before the header
  const long count = FrameHeaderCount(header, static_cast<unsigned long>(r));
  if (count < 0) {
    errno = EPROTO;
    return -1;
  }
  if (count == 0) return 0;
  if (static_cast<unsigned long>(count) > INPUT_SIZE_MAX) {  // refused unread
    errno = EMSGSIZE;
    return -1;
  }

  // The text is read straight into the string, in pieces that double with
  // what has arrived, so that a header announcing more than comes costs no
  // more memory than what came.
  text.clear();
  const unsigned long total = static_cast<unsigned long>(count);
  unsigned long received = 0;
  while (received < total) {
    const unsigned long chunk =
        std::min(total - received, std::max(kFrameFirstChunk, static_cast<unsigned long>(received)));
    text.resize(received + chunk);
    r = RecvAll(fd, reinterpret_cast<unsigned char*>(&text[received]), chunk, chunk, flags);
    const unsigned long got = r > 0 ? static_cast<unsigned long>(r) : 0;
    text.resize(received + got);
    if (r < 0) return r;
    received += got;
    if (got < chunk) {  // the peer closed within the text
      errno = ECONNRESET;
      return -1;
    }
  }
  return count;
}

// ---- Socket files ----

// Anyone who can open the directory can lock it: the lock is waited for
// about a second at most, then the server goes on without it, as it does
// without a directory that can be opened. A lock held for ever delays a start
// or an end by that much, and holds nothing.
C_SocketDirLock::C_SocketDirLock(const std::string& path) : m_Fd(LockDirectoryOf(path)) {}

C_SocketDirLock::~C_SocketDirLock() {
  if (m_Fd >= 0) close(m_Fd);  // and the lock goes with it
}

bool RemoveStaleSocket(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.data(), path.size());
  // A try that never waits: a live server whose queue is full answers
  // EAGAIN, and counts as live.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int r;
  do {
    r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  const bool stale = r != 0 && errno == ECONNREFUSED;
  close(fd);
  return stale && unlink(path.c_str()) == 0;
}

T_SocketFileId SocketFileId(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return T_SocketFileId{0, 0};
  return T_SocketFileId{st.st_dev, st.st_ino};
}

void RemoveOwnSocket(const std::string& path, const T_SocketFileId& id) {
  if (id.dev == 0 && id.ino == 0) return;
  C_SocketDirLock lock(path);
  const T_SocketFileId now = SocketFileId(path);
  if (now.dev == id.dev && now.ino == id.ino) unlink(path.c_str());
}

// ---- C_Socket ----

C_Socket::C_Socket(std::string path, unsigned long flags) : m_Path(std::move(path)), m_Flags(flags) {}

std::string C_Socket::Path() const { return m_Path; }

// ---- C_SocketUnix ----

C_SocketUnix::C_SocketUnix(std::string path, unsigned long flags)
    : C_SocketUnix(std::move(path), flags, (flags & SOCKET_UNLINK_STALE) != 0) {}

C_SocketUnix::C_SocketUnix(std::string path, unsigned long flags, bool removeStale)
    : C_Socket(std::move(path), flags), m_Socket(-1) {
  memset(&m_Addr, 0, sizeof m_Addr);
  if (m_Path.size() >= sizeof m_Addr.sun_path) {
    THROW_MSGEXCPTN_STR(ERROR_SOCKET_Create,
                        "Socket path too long (" + std::to_string(m_Path.size()) + " bytes, at most " +
                            std::to_string(sizeof m_Addr.sun_path - 1) + "): " + m_Path);
  }
  m_Socket = socket(AF_UNIX, SOCK_STREAM, 0);
  if (m_Socket < 0) {
    InfoLog("Could not get socket");
    THROW_MSGEXCPTN(ERROR_SOCKET_Create, "Could not get socket");
  }
  m_Addr.sun_family = AF_UNIX;
  memcpy(m_Addr.sun_path, m_Path.data(), m_Path.size());
  if (removeStale) {
    C_SocketDirLock lock(m_Path);
    RemoveStaleSocket(m_Path);
  }
}

C_SocketUnix::~C_SocketUnix() { CLOSE_FD(m_Socket); }

std::string C_SocketUnix::Path() const { return C_Socket::Path(); }

int C_SocketUnix::SocketFD() const { return m_Socket; }

// ---- C_SocketUnixServer ----

C_SocketUnixServer::C_SocketUnixServer(std::string path, unsigned int queueSize,
                                       unsigned long flags)
    : C_SocketUnix(std::move(path), flags | SOCKET_UNLINK_STALE, false),
      m_Connection(-1),
      m_PeerAddrLen(0),
      m_QueueSize(queueSize),
      m_File{0, 0} {
  memset(&m_PeerAddr, 0, sizeof m_PeerAddr);
  // From the look at the path until the socket listens, no other server of
  // the directory looks or binds: a server that has bound but does not
  // listen yet would refuse a connection and pass for stale.
  C_SocketDirLock lock(m_Path);
  RemoveStaleSocket(m_Path);
  if (bind(m_Socket, reinterpret_cast<const sockaddr*>(&m_Addr), sizeof m_Addr) != 0) {
    THROW_MSGEXCPTN(ERROR_SOCKET_Bind, "Could not get socket.");
  }
  // From here on the file is ours: a failure removes it again.
  if (listen(m_Socket, static_cast<int>(m_QueueSize)) != 0) {
    unlink(m_Addr.sun_path);
    THROW_EXCPTN("listen");
  }
  if (chmod(m_Addr.sun_path, 0777) != 0) {
    const std::string reason = strerror(errno);
    unlink(m_Addr.sun_path);
    THROW_MSGEXCPTN_STR(ERROR_SOCKET_Bind, "Couldn't chmod of socket " + m_Path + " : " + reason);
  }
  m_File = SocketFileId(m_Path);
}

C_SocketUnixServer::~C_SocketUnixServer() {
  RemoveOwnSocket(m_Path, m_File);
  CLOSE_FD(m_Connection);
  CLOSE_FD(m_Socket);
}

std::string C_SocketUnixServer::Path() const { return C_SocketUnix::Path(); }

int C_SocketUnixServer::SocketFD() const { return C_SocketUnix::SocketFD(); }

bool C_SocketUnixServer::NextConnection() {
  CLOSE_FD(m_Connection);  // else it could never be closed again
  m_PeerAddrLen = sizeof m_PeerAddr;
  int fd;
  do {
    fd = accept(m_Socket, reinterpret_cast<sockaddr*>(&m_PeerAddr), &m_PeerAddrLen);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    perror("accept");
    return false;
  }
  m_Connection = fd;
  return true;
}

void C_SocketUnixServer::ConnectionClose() { CLOSE_FD(m_Connection); }

unsigned int C_SocketUnixServer::QueueSize() const { return m_QueueSize; }

long C_SocketUnixServer::Send(const unsigned char* data, unsigned long length,
                              unsigned long flags) {
  return I_SocketStringStreamComm::Send(m_Connection, data, length, flags);
}

long C_SocketUnixServer::Recv(unsigned char* buffer, unsigned long length, unsigned long flags) {
  return I_SocketStringStreamComm::Recv(m_Connection, buffer, length, flags);
}

long C_SocketUnixServer::Send(const std::string& text, unsigned long flags) {
  return I_SocketStringStreamComm::Send(m_Connection, text, flags);
}

long C_SocketUnixServer::Recv(std::string& text, unsigned long flags) {
  return I_SocketStringStreamComm::Recv(m_Connection, text, flags);
}

// ---- C_SocketUnixClient ----

C_SocketUnixClient::C_SocketUnixClient(std::string path, unsigned long flags)
    : C_SocketUnix(std::move(path), flags) {}

C_SocketUnixClient::~C_SocketUnixClient() {}

std::string C_SocketUnixClient::Path() const { return C_SocketUnix::Path(); }

int C_SocketUnixClient::SocketFD() const { return C_SocketUnix::SocketFD(); }

bool C_SocketUnixClient::Connect() {
  if (connect(m_Socket, reinterpret_cast<const sockaddr*>(&m_Addr), sizeof m_Addr) != 0) {
    throw C_Exception("Connection failed " + m_Path + ": " + strerror(errno));
  }
  return true;
}

void C_SocketUnixClient::Disconnect() { CLOSE_FD(m_Socket); }

long C_SocketUnixClient::Send(const unsigned char* data, unsigned long length,
                              unsigned long flags) {
  return I_SocketStringStreamComm::Send(m_Socket, data, length, flags);
}

long C_SocketUnixClient::Recv(unsigned char* buffer, unsigned long length, unsigned long flags) {
  return I_SocketStringStreamComm::Recv(m_Socket, buffer, length, flags);
}

long C_SocketUnixClient::Send(const std::string& text, unsigned long flags) {
  return I_SocketStringStreamComm::Send(m_Socket, text, flags);
}

long C_SocketUnixClient::Recv(std::string& text, unsigned long flags) {
  return I_SocketStringStreamComm::Recv(m_Socket, text, flags);
}

}  // namespace ostrel
