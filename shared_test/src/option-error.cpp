#include "shared_test/src/option-error.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <boost/program_options/cmdline.hpp>

namespace po = boost::program_options;

namespace ostrel {

namespace {

typedef std::map<std::string, std::string> T_Substitutions;
typedef std::map<std::string, std::pair<std::string, std::string> > T_Defaults;

// Reaches the error's own members (protected in the library) through
// pointers to members, without copying or changing the error.
struct S_OptionErrorParts : po::error_with_option_name {
  typedef po::error_with_option_name Base;
  static T_Substitutions Base::*Substitutions() { return &S_OptionErrorParts::m_substitutions; }
  static T_Defaults Base::*Defaults() { return &S_OptionErrorParts::m_substitution_defaults; }
  static int Base::*Style() { return &S_OptionErrorParts::m_option_style; }
  static std::string (Base::*CanonicalName())() const { return &S_OptionErrorParts::get_canonical_option_name; }
  static std::string (Base::*CanonicalPrefix())() const { return &S_OptionErrorParts::get_canonical_option_prefix; }
};

bool HasPercent(const std::string& text) { return text.find('%') != std::string::npos; }

// Every occurrence of from in text replaced by to, the result not searched again.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  std::string::size_type at = 0;
  for (;;) {
    const std::string::size_type found = text.find(from, at);
    if (found == std::string::npos || from.empty()) break;
    out.append(text, at, found - at).append(to);
    at = found + from.size();
  }
  return out.append(text, at, std::string::npos);
}

// Each "%name%" of the template with a value replaced by it, in one pass.
std::string Substitute(const std::string& text, const T_Substitutions& values) {
  std::string out;
  std::string::size_type at = 0;
  while (at < text.size()) {
    const std::string::size_type open = text.find('%', at);
    if (open == std::string::npos) break;
    out.append(text, at, open - at);
    const std::string::size_type close = text.find('%', open + 1);
    if (close != std::string::npos) {
      const T_Substitutions::const_iterator it = values.find(text.substr(open + 1, close - open - 1));
      if (it != values.end()) {
        out += it->second;
        at = close + 1;
        continue;
      }
    }
    out += '%';  // the closing '%' may open the next placeholder
    at = open + 1;
  }
  return at < text.size() ? out.append(text, at, std::string::npos) : out;
}

// An ambiguous long option names its candidates after the template.
std::string AmbiguousTemplate(const po::ambiguous_option& e, int style) {
  std::string text = e.m_error_template;
  if (style == po::command_line_style::allow_dash_for_short ||
      style == po::command_line_style::allow_slash_for_short || e.alternatives().empty()) {
    return text;
  }
  const std::set<std::string> unique(e.alternatives().begin(), e.alternatives().end());
  const std::vector<std::string> names(unique.begin(), unique.end());
  text += " and matches ";
  if (names.size() > 1) {
    for (std::vector<std::string>::size_type i = 0; i + 1 < names.size(); ++i) {
      text += "'%prefix%" + names[i] + "', ";
    }
    text += "and ";
  }
  if (e.alternatives().size() > 1 && names.size() == 1) text += "different versions of ";
  return text + "'%prefix%" + names.back() + "'";
}

}  // namespace

std::string OptionErrorText(const po::error_with_option_name& e) {
  typedef S_OptionErrorParts P;
  T_Substitutions values = e.*P::Substitutions();
  values["canonical_option"] = (e.*P::CanonicalName())();
  values["prefix"] = (e.*P::CanonicalPrefix())();

  const po::ambiguous_option* pAmbiguous = dynamic_cast<const po::ambiguous_option*>(&e);
  std::string text = pAmbiguous != nullptr ? AmbiguousTemplate(*pAmbiguous, e.*P::Style()) : e.m_error_template;
  // A placeholder without a value takes its default wording.
  const T_Defaults& defaults = e.*P::Defaults();
  for (T_Defaults::const_iterator it = defaults.begin(); it != defaults.end(); ++it) {
    const T_Substitutions::const_iterator value = values.find(it->first);
    if (value == values.end() || value->second.empty()) text = ReplaceAll(text, it->second.first, it->second.second);
  }
  // what() hands its text out as a C string: it ends at a NUL byte.
  return Substitute(text, values).c_str();
}

std::string ErrorText(const std::exception& e) {
  const po::error_with_option_name* pOption = dynamic_cast<const po::error_with_option_name*>(&e);
  if (pOption == nullptr) return e.what();
  const T_Substitutions& values = pOption->*S_OptionErrorParts::Substitutions();
  for (T_Substitutions::const_iterator it = values.begin(); it != values.end(); ++it) {
    if (HasPercent(it->second)) return OptionErrorText(*pOption);
  }
  return e.what();
}

}  // namespace ostrel
