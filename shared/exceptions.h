// The daemon library's exception types.
#ifndef HX420_SHARED_EXCEPTIONS_H
#define HX420_SHARED_EXCEPTIONS_H

#include <exception>
#include <ostream>
#include <string>

#include "shared/defines.h"

namespace ostrel {

// Base error: one text of at most MAX_ERROR_MSG - 1 characters.
class C_Exception : public std::exception {
 public:
  C_Exception();
  explicit C_Exception(const char* format, ...) __attribute__((format(printf, 2, 3)));
  explicit C_Exception(std::string text);
  virtual ~C_Exception() noexcept;
  virtual const char* what() const noexcept;

  bool SetExceptionMsg(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  void SetText(const std::string& text);
  char m_Msg[MAX_ERROR_MSG];
};

// Error with a number. The base is private on purpose: neither a handler for
// C_Exception nor one for std::exception catches it; handlers name it first.
class C_MsgException : private C_Exception {
 public:
  C_MsgException();
  C_MsgException(int err, const char* format, ...) __attribute__((format(printf, 3, 4)));
  C_MsgException(int err, std::string text);
  virtual ~C_MsgException() noexcept;
  virtual const char* what() const noexcept;

  int err() const { return m_Err; }
  bool err(int value) {
    m_Err = value;
    return true;
  }

 private:
  int m_Err;
};

// Writes "ErrNo: <n>, Msg: <text>" with no line end.
std::ostream& operator<<(std::ostream& os, const C_MsgException& e);

}  // namespace ostrel

#endif
