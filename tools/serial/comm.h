// Serial port of the serial tools: a tty in raw mode at one of five rates,
// reads and writes that never block, drain, purge, and the tty's earlier
// settings put back on close.
//
// The sources of this directory are compiled into each serial program; the
// flasher compiles them with HX420_FLASHER defined (see fw_comm.h).
#ifndef HX420_TOOLS_SERIAL_COMM_H
#define HX420_TOOLS_SERIAL_COMM_H

#include <termios.h>

#include <cstddef>

#include "common/types.h"
#include "tools/serial/deadline.h"

struct T_LinuxBaudRate {
  int Baudrate;
  int LinuxDefine;  // termios speed
};
// The rates a port accepts, searched in this order.
extern const T_LinuxBaudRate LinuxBaudRateDefines[5];

class CComm {
 public:
  CComm();
  // Virtual: owners may delete a link through a base pointer. Closing is the
  // owner's business; the port's own destructor does nothing.
  virtual ~CComm();

  // Opens the tty raw at Baudrate; an open port is closed first. A device
  // that is no terminal is refused as one that cannot be opened.
  virtual bool Open(const char* pDeviceName, int Baudrate);
  // Puts the earlier settings back and closes; closing twice is harmless.
  virtual void Close();
  // One read of at most Len bytes: the count, 0 when nothing waits, -1 on an
  // error or a closed port. Never waits.
  virtual int Read(char* pData, size_t Len);
  // One write: the count taken (maybe less than Len), 0, or -1.
  virtual int Write(const char* pData, size_t Len);
#ifndef HX420_FLASHER
  // Returns once all queued output has been sent.
  virtual void Drain();
#endif
  // Waits 20 ms for bytes under way, then discards both queues.
  virtual void Purge();
#ifdef HX420_FLASHER
  // Waits at most TimeoutMS for input on the tty; true when some is there.
  // The flasher's line reader waits here between empty reads instead of
  // sleeping the whole poll interval.
  bool WaitForInput(unsigned int TimeoutMS);
#endif

 protected:
  // Sets the tty up; the descriptor, or a negative value.
  int InitSerial(const char* pDeviceName, int BaudRate);

  int m_SerialFD;
  struct termios m_oldtios;
};

#endif
