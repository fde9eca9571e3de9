#include "shared/service/log-stream.h"

#include <iostream>

#include "shared/global.h"

namespace ostrel {
namespace service {

boost::atomic<C_LogStream::E_LogLevel> C_LogStream::m_LogLevelGlobal(C_LogStream::LOGLEVEL_Default);

C_LogStream::~C_LogStream() {
  m_Text << std::endl;
  const std::string line = m_Text.str();
  std::cout << line;
  std::cout.flush();
  InfoLog("%s", line.c_str());
}

}  // namespace service
}  // namespace ostrel
