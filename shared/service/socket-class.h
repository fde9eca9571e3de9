// Stream transport between the device's processes over Unix-domain sockets:
// raw byte I/O, framed strings, and a server and a client end point.
//
// A framed string travels as a header of exactly 16 ASCII decimal digits,
// zero-padded on the left, giving the byte count of the text, then the text's
// bytes; no terminator, no separator. "abc" travels as
// "0000000000000003abc", an empty text as sixteen zeros alone.
//
// Nothing here times out: every call blocks until its system call returns.
// Runtime I/O failures are returned as negative counts; only construction
// and Connect throw. Sending never raises SIGPIPE.
#ifndef HX420_SHARED_SERVICE_SOCKET_CLASS_H
#define HX420_SHARED_SERVICE_SOCKET_CLASS_H

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>

#include "shared/input-file.h"

namespace ostrel {

// Flag word of the socket classes: remove a stale socket file at the path
// before the socket is used. A server always sets it.
const unsigned long SOCKET_UNLINK_STALE = 1;

// Serialises, between processes and threads, the start-up of servers and the
// removal of socket files in one directory: an advisory lock (flock) on the
// directory of `path`, held while the object lives. Two servers that start
// at once on one path cannot both find it free, and a server that goes
// cannot remove a file that another one bound in the meantime. Without a
// directory that can be opened nothing is locked (a bind there fails anyway);
// a lock that another process keeps is waited for about a second, then the
// object goes on unlocked.
class C_SocketDirLock {
 public:
  explicit C_SocketDirLock(const std::string& path);
  ~C_SocketDirLock();
  C_SocketDirLock(const C_SocketDirLock&) = delete;
  C_SocketDirLock& operator=(const C_SocketDirLock&) = delete;

 private:
  int m_Fd;
};

// Removes the file at path when it is a stale socket: one on which a
// connection is refused, as nobody listens there any more. A socket that
// takes the connection (or whose queue is full) is live and stays; so do a
// socket of another type, one that cannot be tried, and every file that is
// no socket: a bind to the path then fails. True when a file was removed.
// Call it under the path's C_SocketDirLock.
bool RemoveStaleSocket(const std::string& path);

// The file a server bound, by device and inode; both 0 for none.
struct T_SocketFileId {
  dev_t dev;
  ino_t ino;
};
// The socket file at path, as bound; {0, 0} when there is none.
T_SocketFileId SocketFileId(const std::string& path);
// Removes the socket file at path, under the path's C_SocketDirLock, only
// while it is still the file `id` names: one that another server has bound
// there since is kept.
void RemoveOwnSocket(const std::string& path, const T_SocketFileId& id);

// Error numbers of the socket classes' C_MsgException.
const int ERROR_SOCKET_Create = 32;  // no socket, or a path that does not fit
const int ERROR_SOCKET_Bind = 33;    // bind, or the socket file's mode

// The framed-string header: its width, and a pure parser and formatter.
const unsigned long FRAME_HEADER_SIZE = 16;
// The byte count a header announces; -1 when the header is not exactly
// FRAME_HEADER_SIZE decimal digits or its number does not fit in a long.
long FrameHeaderCount(const unsigned char* header, unsigned long size);
// Writes the header of a text of `count` bytes into `header` (FRAME_HEADER_SIZE
// bytes, no terminator); false when the count does not fit in 16 digits.
bool FrameHeaderFormat(unsigned long long count, unsigned char* header);

// Byte I/O on a descriptor; each returns a byte count, negative on failure.
class I_SocketCommunication {
 public:
  virtual ~I_SocketCommunication() {}
  virtual long Send(int fd, const unsigned char* data, unsigned long length,
                    unsigned long flags) = 0;
  virtual long SendAll(int fd, const unsigned char* data, unsigned long length,
                       unsigned long flags) = 0;
  virtual long Recv(int fd, unsigned char* buffer, unsigned long length, unsigned long flags) = 0;
  virtual long RecvAll(int fd, unsigned char* buffer, unsigned long length,
                       unsigned long bufferSize, unsigned long flags) = 0;
};

// Byte I/O with send and recv.
class I_SocketCommunicationUnix : public I_SocketCommunication {
 public:
  // One send; a null pointer returns -1. MSG_NOSIGNAL is always added, so a
  // peer that has gone gives an error, never SIGPIPE. A failure is logged
  // "Connection closed by other side".
  long Send(int fd, const unsigned char* data, unsigned long length,
            unsigned long flags) override;
  // Sends every byte; returns the length, 0 for an empty one, or the first
  // failure.
  long SendAll(int fd, const unsigned char* data, unsigned long length,
               unsigned long flags) override;
  // One recv; a null buffer returns -1.
  long Recv(int fd, unsigned char* buffer, unsigned long length, unsigned long flags) override;
  // Reads until `length` bytes have come or `bufferSize` are filled; returns
  // the count received, which is short when the peer closed, or a failure.
  long RecvAll(int fd, unsigned char* buffer, unsigned long length, unsigned long bufferSize,
               unsigned long flags) override;
};

// Framed strings on a descriptor.
class I_SocketStringStreamComm : public I_SocketCommunicationUnix {
 public:
  using I_SocketCommunicationUnix::Recv;
  using I_SocketCommunicationUnix::Send;

  // Sends the header, then the text. Returns the text's byte count (0 for an
  // empty text), or a negative count when the header or the text failed.
  long Send(int fd, const std::string& text, unsigned long flags);
  // Receives one framed string into `text`. Returns the announced count when
  // the whole text has arrived. Returns 0 and leaves `text` as it was for an
  // empty text or a peer that closed before a header byte came; returns a
  // negative count, `text` untouched, for a header that is short or not all
  // digits; returns -1 with errno EMSGSIZE, `text` untouched and nothing
  // more read, for a header announcing more than INPUT_SIZE_MAX bytes;
  // returns a negative count when the connection ends or fails within the
  // text, whose received part stays in `text`. Never reads beyond the
  // announced end.
  long Recv(int fd, std::string& text, unsigned long flags);
};

// A socket's path and flag word.
class C_Socket {
 public:
  C_Socket(std::string path, unsigned long flags);
  virtual ~C_Socket() {}
  virtual std::string Path() const;

 protected:
  std::string m_Path;
  unsigned long m_Flags;
};

// A Unix stream socket with its address. The path must fit in sun_path with
// its terminator (107 bytes at most); a longer one is refused, never cut.
// With SOCKET_UNLINK_STALE a stale socket file at the path is removed first
// (see RemoveStaleSocket: a live socket and a file of any other kind are left
// alone).
class C_SocketUnix : public C_Socket {
 public:
  C_SocketUnix(std::string path, unsigned long flags);
  ~C_SocketUnix() override;
  C_SocketUnix(const C_SocketUnix&) = delete;
  C_SocketUnix& operator=(const C_SocketUnix&) = delete;

  std::string Path() const override;
  virtual int SocketFD() const;

 protected:
  // With removeStale false a stale file is left for the caller, whatever the
  // flags say: a server removes it itself, under the lock it holds until it
  // listens.
  C_SocketUnix(std::string path, unsigned long flags, bool removeStale);

  int m_Socket;
  sockaddr_un m_Addr;
};

// A listening end point: binds its path (mode 0777) and serves one
// connection at a time. A path where another server listens is refused
// (C_MsgException 33, as any failed bind), and that server keeps it. The
// socket file is removed when the server goes, and when its construction
// fails, unless another server has bound the path since.
class C_SocketUnixServer : public C_SocketUnix, public I_SocketStringStreamComm {
 public:
  C_SocketUnixServer(std::string path, unsigned int queueSize, unsigned long flags);
  ~C_SocketUnixServer() override;

  std::string Path() const override;
  int SocketFD() const override;
  // Waits for the next client; true when one is connected. A connection
  // still open is closed first.
  virtual bool NextConnection();
  virtual void ConnectionClose();
  virtual unsigned int QueueSize() const;

  // Raw and framed I/O on the current connection.
  virtual long Send(const unsigned char* data, unsigned long length, unsigned long flags);
  virtual long Recv(unsigned char* buffer, unsigned long length, unsigned long flags);
  virtual long Send(const std::string& text, unsigned long flags);
  virtual long Recv(std::string& text, unsigned long flags);
  using I_SocketStringStreamComm::Recv;
  using I_SocketStringStreamComm::Send;

 private:
  int m_Connection;
  sockaddr_un m_PeerAddr;
  socklen_t m_PeerAddrLen;
  unsigned int m_QueueSize;
  T_SocketFileId m_File;  // the socket file this server bound
};

// A connecting end point; it never creates or removes the socket file.
class C_SocketUnixClient : public C_SocketUnix, private I_SocketStringStreamComm {
 public:
  C_SocketUnixClient(std::string path, unsigned long flags);
  ~C_SocketUnixClient() override;

  std::string Path() const override;
  int SocketFD() const override;
  // Connects; throws C_Exception "Connection failed <path>: <reason>".
  // After Disconnect the end point cannot connect again.
  virtual bool Connect();
  virtual void Disconnect();

  // Raw and framed I/O on the socket.
  virtual long Send(const unsigned char* data, unsigned long length, unsigned long flags);
  virtual long Recv(unsigned char* buffer, unsigned long length, unsigned long flags);
  virtual long Send(const std::string& text, unsigned long flags);
  virtual long Recv(std::string& text, unsigned long flags);
};

}  // namespace ostrel

#endif
