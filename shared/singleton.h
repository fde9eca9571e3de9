// A process-wide instance created on first use.
#ifndef HX420_SHARED_SINGLETON_H
#define HX420_SHARED_SINGLETON_H

#include <boost/shared_ptr.hpp>
#include <boost/thread/once.hpp>

namespace ostrel {

// Makes the instance. Only the argument type void is in use: the instance
// class is built with its default constructor.
template <class T, class A = void>
struct T_IsVoid;

template <class T>
struct T_IsVoid<T, void> {
  static T* Get() { return new T(); }
};

// Instance() builds the object once per process. When the construction
// throws, the exception leaves Instance(), nothing is kept, and the next call
// tries again (call_once returns its flag to the initial state).
template <class T, class A = void>
class C_Singleton {
 public:
  static T& Instance() {
    boost::call_once(m_OnceFlag, &C_Singleton::Init);
    return *m_pInstance;
  }

  static void Init() { m_pInstance.reset(T_IsVoid<T, A>::Get()); }

 private:
  static boost::shared_ptr<T> m_pInstance;
  static boost::once_flag m_OnceFlag;
};

template <class T, class A>
boost::shared_ptr<T> C_Singleton<T, A>::m_pInstance;

template <class T, class A>
boost::once_flag C_Singleton<T, A>::m_OnceFlag = BOOST_ONCE_INIT;

}  // namespace ostrel

#endif
