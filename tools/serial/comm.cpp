#include "tools/serial/comm.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/debug.h"

// Points where the flasher's port differs from the command tool's.
#ifdef HX420_FLASHER
#define COMM_OPEN_FLAGS (O_RDWR | O_NOCTTY | O_NONBLOCK)
#define COMM_OPEN_LEVEL DEBUGLEVEL_INFO
#define COMM_RAW_IFLAG IGNPAR  // drop bytes with a framing or parity error
#else
#define COMM_OPEN_FLAGS (O_RDWR | O_NOCTTY)
#define COMM_OPEN_LEVEL DEBUGLEVEL_NOTICE
#define COMM_RAW_IFLAG 0
#endif

const T_LinuxBaudRate LinuxBaudRateDefines[5] = {
    {9600, B9600}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {921600, B921600},
};

CComm::CComm() : m_SerialFD(-1) { std::memset(&m_oldtios, 0, sizeof m_oldtios); }

CComm::~CComm() {}

bool CComm::Open(const char* pDeviceName, int Baudrate) {
  CComm::Close();  // an open port is not leaked
  Debug_Printf(COMM_OPEN_LEVEL, "Open device: %s, %d Bd\n", pDeviceName, Baudrate);
  m_SerialFD = InitSerial(pDeviceName, Baudrate);
#ifdef HX420_FLASHER
  if (m_SerialFD >= 0) Debug_Printf(DEBUGLEVEL_INFO, "open device SerialFD: %d\n", m_SerialFD);
#endif
  return m_SerialFD >= 0;
}

int CComm::InitSerial(const char* pDeviceName, int BaudRate) {
  const T_LinuxBaudRate* pRate = nullptr;
  for (const T_LinuxBaudRate& r : LinuxBaudRateDefines) {
    if (r.Baudrate == BaudRate) {
      pRate = &r;
      break;
    }
  }
  if (pRate == nullptr) {
    Debug_Printf(DEBUGLEVEL_ERR, "Baudrate invalid: %d\n", BaudRate);
    return -1;
  }

  int fd = open(pDeviceName, COMM_OPEN_FLAGS);
  if (fd >= 0 && !isatty(fd)) {
    // A regular file or another device that is no terminal (a mistyped
    // name) would take the frames as data: it is not a port.
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    Debug_Printf(DEBUGLEVEL_ERR, "Can't open device: %s\n", pDeviceName);
    return fd;
  }

  struct termios tios;
  std::memset(&tios, 0, sizeof tios);
  struct termios current;
  std::memset(&current, 0, sizeof current);
  (void)tcgetattr(fd, &current);
  m_oldtios = current;
#ifndef HX420_FLASHER
  tios = current;  // the command tool starts from the tty's settings
#endif

  tios.c_cflag = CS8 | CREAD | CLOCAL;
  tios.c_iflag = COMM_RAW_IFLAG;
  tios.c_oflag = 0;
  tios.c_lflag = 0;
  tios.c_cc[VMIN] = 0;
  tios.c_cc[VTIME] = 0;
  (void)cfsetispeed(&tios, static_cast<speed_t>(pRate->LinuxDefine));
  (void)cfsetospeed(&tios, static_cast<speed_t>(pRate->LinuxDefine));
  (void)tcflush(fd, TCIFLUSH);
  (void)tcsetattr(fd, TCSANOW, &tios);
  return fd;
}

void CComm::Close() {
  if (m_SerialFD < 0) return;
#ifdef HX420_FLASHER
  Debug_Printf(DEBUGLEVEL_INFO, "Close device (%d)\n", m_SerialFD);
#else
  Debug_Printf(DEBUGLEVEL_INFO, "Close device\n");
  // The last frames of a run (a reset, say) must reach the line: wait for the
  // output to leave rather than discard it.
  (void)tcdrain(m_SerialFD);
#endif
  (void)tcsetattr(m_SerialFD, TCSANOW, &m_oldtios);
  close(m_SerialFD);
  m_SerialFD = -1;
}

int CComm::Read(char* pData, size_t Len) {
  if (m_SerialFD < 0) return -1;
  const ssize_t n = read(m_SerialFD, pData, Len);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  return static_cast<int>(n);
}

int CComm::Write(const char* pData, size_t Len) {
  if (m_SerialFD < 0) return -1;
  const ssize_t n = write(m_SerialFD, pData, Len);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  return static_cast<int>(n);
}

#ifndef HX420_FLASHER
void CComm::Drain() {
  if (m_SerialFD < 0) return;
  (void)fsync(m_SerialFD);
  (void)tcdrain(m_SerialFD);
}
#endif

#ifdef HX420_FLASHER
bool CComm::WaitForInput(unsigned int TimeoutMS) {
  if (m_SerialFD < 0) {
    usleep(TimeoutMS * 1000);
    return false;
  }
  struct pollfd p = {m_SerialFD, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(TimeoutMS)) > 0;
}
#endif

void CComm::Purge() {
  if (m_SerialFD < 0) return;
  usleep(20000);
  (void)tcflush(m_SerialFD, TCIOFLUSH);
}
