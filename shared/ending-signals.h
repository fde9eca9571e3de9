// Holds off, for the life of an object, the signals that end a program by
// default (SIGINT, SIGTERM, SIGHUP, SIGQUIT), so that a short step that makes
// a file only to rename or remove it is never ended halfway and leaves no
// such file behind. One that comes meanwhile takes effect when the object
// goes. For the calling thread only; keep the step short, never a wait.
#ifndef HX420_SHARED_ENDING_SIGNALS_H
#define HX420_SHARED_ENDING_SIGNALS_H

#include <pthread.h>
#include <signal.h>

namespace ostrel {

class C_EndingSignalsBlocked {
 public:
  C_EndingSignalsBlocked() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &m_Old);
  }
  ~C_EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_Old, nullptr); }
  C_EndingSignalsBlocked(const C_EndingSignalsBlocked&) = delete;
  C_EndingSignalsBlocked& operator=(const C_EndingSignalsBlocked&) = delete;

 private:
  sigset_t m_Old;
};

}  // namespace ostrel

#endif
