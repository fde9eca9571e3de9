// The key=value lines of one wpa_supplicant reply.
#ifndef HX420_WPA_TEST_WPA_PARAMETER_HOLDER_H
#define HX420_WPA_TEST_WPA_PARAMETER_HOLDER_H

#include <map>
#include <string>

namespace ostrel {

class C_WpaParameterHolder {
 public:
  typedef std::map<std::string, std::string> T_Params;

  C_WpaParameterHolder() {}
  explicit C_WpaParameterHolder(const std::string& reply) { Fill(reply); }
  C_WpaParameterHolder(const C_WpaParameterHolder& other) = default;
  C_WpaParameterHolder& operator=(const C_WpaParameterHolder& other) = default;
  virtual ~C_WpaParameterHolder() {}

  // Replaces the parameters with those of the reply: one key=value per line,
  // blanks removed, empty lines skipped, a later key replacing an earlier
  // one. A line without "=" maps to itself; a=b=c maps a to c.
  void Fill(const std::string& reply);

  // The position of the key; a missing key throws C_MsgException 1536.
  T_Params::const_iterator CheckKey(const std::string& key) const;

  // The value as text, or converted in base 10 (a non-number gives 0).
  template <typename T>
  T Get(std::string key) const;

  std::string Attribute(std::string key) const;
  bool Exists(std::string key) const { return m_Params.count(key) != 0; }
  const T_Params& Params() const { return m_Params; }

  // One line "key = value" per parameter, in key order, on standard output.
  virtual void DebugPrintAll() const;

 protected:
  T_Params m_Params;
};

template <>
std::string C_WpaParameterHolder::Get<std::string>(std::string key) const;
template <>
int C_WpaParameterHolder::Get<int>(std::string key) const;
template <>
unsigned int C_WpaParameterHolder::Get<unsigned int>(std::string key) const;

inline std::string C_WpaParameterHolder::Attribute(std::string key) const { return Get<std::string>(key); }

}  // namespace ostrel

#endif
