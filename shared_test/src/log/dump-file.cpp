#include "shared_test/src/log/dump-file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace ostrel {
namespace telemetry {

C_DumpFile::C_DumpFile() {
  m_Buffers[0].resize(BUFFER_BYTES);
  m_Buffers[1].resize(BUFFER_BYTES);
  setp(m_Buffers[0].data(), m_Buffers[0].data() + m_Buffers[0].size());
}

C_DumpFile::~C_DumpFile() { Close(); }

bool C_DumpFile::Open(const std::string& path) {
  Close();
  m_Failed = false;
  // A symbolic link in the file's place is never followed: whoever may
  // write to the log's directory must not choose what is overwritten; nor
  // is anything but a regular file taken, so that a FIFO or a device there
  // cannot hold the parse or swallow the text.
  m_Fd = OpenOutput(path, O_TRUNC, m_Loss);
  if (m_Fd < 0) return false;
  m_Stop = false;
  try {
    m_Thread = std::thread(&C_DumpFile::Writer, this);
  } catch (...) {  // no writer: the file is not kept open for one
    close(m_Fd);
    m_Fd = -1;
    throw;
  }
  return true;
}

bool C_DumpFile::Close() {
  Swap(0);
  if (m_Fd < 0) return false;
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Pending == nullptr; });
    m_Stop = true;
  }
  m_Changed.notify_all();
  m_Thread.join();
  const bool closed = CloseOutput(m_Fd, m_Loss);
  m_Fd = -1;
  return closed && !m_Failed;
}

void C_DumpFile::Writer() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  for (;;) {
    m_Changed.wait(lock, [this] { return m_Pending != nullptr || m_Stop; });
    if (m_Pending == nullptr) return;
    const char* text = m_Pending;
    const size_t size = m_PendingSize;
    const bool failed = m_Failed;
    lock.unlock();
    const bool written = failed || WriteOutput(m_Fd, text, size, m_Loss);
    lock.lock();
    if (!written) m_Failed = true;
    m_Pending = nullptr;
    m_Changed.notify_all();
  }
}

void C_DumpFile::Drain() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  m_Changed.wait(lock, [this] { return m_Pending == nullptr; });
}

void C_DumpFile::Swap(size_t size) {
  std::vector<char>& filled = m_Buffers[m_Current];
  const size_t used = static_cast<size_t>(pptr() - pbase());
  if (used > 0 && m_Fd >= 0) {
    Drain();  // the other buffer is free again
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Pending = filled.data();
      m_PendingSize = used;
    }
    m_Changed.notify_all();
    m_Current ^= 1;
  }
  std::vector<char>& next = m_Buffers[m_Current];
  // The text handed over is gone from the put area before the buffer may
  // fail to grow, so that it is never handed twice.
  setp(next.data(), next.data() + next.size());
  if (next.size() < size) {
    next.resize(size);  // one long text; stays for the next ones
    setp(next.data(), next.data() + next.size());
  }
}

void C_DumpFile::Write(const char* text, size_t size) {
  if (m_Fd < 0) return;
  if (pptr() != pbase()) Swap(0);
  std::unique_lock<std::mutex> lock(m_Mutex);
  m_Changed.wait(lock, [this] { return m_Pending == nullptr; });
  if (m_Failed) return;
  lock.unlock();
  const bool written = WriteOutput(m_Fd, text, size, m_Loss);
  lock.lock();
  if (!written) m_Failed = true;
}

C_DumpFile::int_type C_DumpFile::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *Reserve(1) = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize C_DumpFile::xsputn(const char* text, std::streamsize size) {
  char* p = Reserve(static_cast<size_t>(size));
  std::memcpy(p, text, static_cast<size_t>(size));
  pbump(static_cast<int>(size));
  return size;
}

int C_DumpFile::sync() {
  Swap(0);
  if (m_Fd >= 0) Drain();
  return 0;
}

}  // namespace telemetry
}  // namespace ostrel
