// A one-line logger: the line goes to standard output and to syslog when the
// logger is destroyed.
#ifndef HX420_SHARED_SERVICE_LOG_STREAM_H
#define HX420_SHARED_SERVICE_LOG_STREAM_H

#include <sstream>

#include <boost/atomic.hpp>

namespace ostrel {
namespace service {

class C_LogStream {
 public:
  // Levels are carried for callers; no output path filters by them.
  enum E_LogLevel : int {
    LOGLEVEL_Emergency = 0,
    LOGLEVEL_Alert = 1,
    LOGLEVEL_Critical = 2,
    LOGLEVEL_Error = 3,
    LOGLEVEL_Warning = 4,
    LOGLEVEL_Notice = 5,
    LOGLEVEL_Info = 6,
    LOGLEVEL_Debug = 7,
    LOGLEVEL_Default = 8,
  };

  C_LogStream() : m_Level(LOGLEVEL_Default) {}
  explicit C_LogStream(E_LogLevel level) : m_Level(level) {}
  C_LogStream(const C_LogStream&) = delete;
  C_LogStream& operator=(const C_LogStream&) = delete;
  ~C_LogStream();

  template <typename T>
  C_LogStream& operator<<(const T& value) {
    m_Text << value;
    return *this;
  }
  C_LogStream& operator<<(std::ostream& (*manip)(std::ostream&)) {
    m_Text << manip;
    return *this;
  }

  std::ostringstream& Stream() { return m_Text; }
  E_LogLevel Level() const { return m_Level; }

  C_LogStream& SaveCursorPos() { return *this; }
  C_LogStream& RestoreCursorPos() { return *this; }

  static boost::atomic<E_LogLevel> m_LogLevelGlobal;

 private:
  E_LogLevel m_Level;
  std::ostringstream m_Text;
};

}  // namespace service
}  // namespace ostrel

#endif
