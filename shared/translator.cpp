#include "shared/translator.h"

#include <locale>

#include <boost/bind/bind.hpp>
#include <boost/locale/message.hpp>
#include <boost/thread/locks.hpp>

#include "shared/message-catalogue.h"

namespace ostrel {
namespace lang {

const std::map<E_Languages, std::string> C_Translator::m_MapLangIDs = {
    {LANGUAGE_English, "en_US"}, {LANGUAGE_German, "de_DE"}, {LANGUAGE_Turkish, "tr_TR"},
    {LANGUAGE_French, "fr_FR"},  {LANGUAGE_Russian, "ru_RU"},
};
boost::shared_ptr<C_Translator> C_Translator::m_pInstance;
boost::once_flag C_Translator::m_OnceFlag = BOOST_ONCE_INIT;

C_Translator::C_Translator(const C_DaemonSettings& settings,
                           general_settings::C_GeneralSettings& general)
    : m_Generator(),
      m_Language(static_cast<E_Languages>(general.Settings().Language)),
      m_Mutex() {
  static const std::string Coding = "UTF-8";
  // The catalogues are read and checked here, never by the generator itself.
  std::locale::global(GenerateLocale(m_Generator, GetLangString(m_Language) + "." + Coding,
                                     settings.DirLocale(), settings.LangDomainName()));
}

C_Translator::~C_Translator() {}

std::string C_Translator::GetLangString(E_Languages language) {
  const auto it = m_MapLangIDs.find(language);
  return it == m_MapLangIDs.end() ? "en_US" : it->second;
}

void InstanceInitilize(const C_DaemonSettings& settings,
                       general_settings::C_GeneralSettings& general) {
  C_Translator::m_pInstance.reset(new C_Translator(settings, general));
}

void C_Translator::InitSingle(const C_DaemonSettings& settings,
                              general_settings::C_GeneralSettings& general) {
  boost::call_once(m_OnceFlag, boost::bind(&InstanceInitilize, settings, general));
}

std::string C_Translator::GetString(std::string text) { return Do_GetString(text); }

std::string C_Translator::Do_GetString(std::string text) {
  boost::unique_lock<boost::mutex> lock(m_Mutex);
  return boost::locale::translate(text).str(std::locale());
}

}  // namespace lang
}  // namespace ostrel
