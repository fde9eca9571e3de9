#include "wpa_test/src/wpa-parameter-holder.h"

#include <iostream>

#include "shared/defines.h"
#include "shared/structs/xml/value-converter.h"
#include "wpa_test/src/string-list-tokenizer.h"
#include "wpa_test/src/wpa-connection.h"

namespace ostrel {

void C_WpaParameterHolder::Fill(const std::string& reply) {
  m_Params.clear();
  C_Tokenizer lines(reply, "\n", 0);
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    C_Tokenizer pair(line, "=", 0);
    m_Params[pair.front()] = pair.back();
  }
}

C_WpaParameterHolder::T_Params::const_iterator C_WpaParameterHolder::CheckKey(const std::string& key) const {
  T_Params::const_iterator it = m_Params.find(key);
  if (it == m_Params.end()) THROW_MSGEXCPTN_STR(WPAERR_NoSuchKey, "Key " + key + " not found in BSS Info");
  return it;
}

template <>
std::string C_WpaParameterHolder::Get<std::string>(std::string key) const {
  return CheckKey(key)->second;
}

template <>
int C_WpaParameterHolder::Get<int>(std::string key) const {
  int value = 0;
  C_ValueConverter::ConvertFrom(value, CheckKey(key)->second, C_ValueConverter::NUMBASE_Dec);
  return value;
}

template <>
unsigned int C_WpaParameterHolder::Get<unsigned int>(std::string key) const {
  unsigned int value = 0;
  C_ValueConverter::ConvertFrom(value, CheckKey(key)->second, C_ValueConverter::NUMBASE_Dec);
  return value;
}

void C_WpaParameterHolder::DebugPrintAll() const {
  for (const auto& param : m_Params) std::cout << param.first << " = " << param.second << std::endl;
}

}  // namespace ostrel
