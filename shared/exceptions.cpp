#include "shared/exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ostrel {

namespace {
const char kNoMessage[] = "No exception message";

void FormatInto(char* buf, const char* format, va_list ap) {
  if (vsnprintf(buf, MAX_ERROR_MSG, format, ap) < 0) buf[0] = '\0';
}
}  // namespace

C_Exception::C_Exception() { SetText(kNoMessage); }

C_Exception::C_Exception(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  FormatInto(m_Msg, format, ap);
  va_end(ap);
}

C_Exception::C_Exception(std::string text) { SetText(text); }

C_Exception::~C_Exception() noexcept {}

const char* C_Exception::what() const noexcept { return m_Msg; }

bool C_Exception::SetExceptionMsg(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  FormatInto(m_Msg, format, ap);
  va_end(ap);
  return true;
}

void C_Exception::SetText(const std::string& text) {
  size_t n = text.copy(m_Msg, MAX_ERROR_MSG - 1);
  m_Msg[n] = '\0';
}

C_MsgException::C_MsgException() : C_Exception(), m_Err(0) {}

C_MsgException::C_MsgException(int err, const char* format, ...) : m_Err(err) {
  va_list ap;
  va_start(ap, format);
  FormatInto(m_Msg, format, ap);
  va_end(ap);
}

C_MsgException::C_MsgException(int err, std::string text) : C_Exception(std::move(text)), m_Err(err) {}

C_MsgException::~C_MsgException() noexcept {}

const char* C_MsgException::what() const noexcept { return C_Exception::what(); }

std::ostream& operator<<(std::ostream& os, const C_MsgException& e) {
  return os << "ErrNo: " << e.err() << ", Msg: " << e.what();
}

}  // namespace ostrel
