// The process-wide translator: made once from the daemon settings (the
// catalogue directory and domain) and the general settings (the language),
// it makes a Boost.Locale locale for the language the process's global
// locale and translates texts through the gettext catalogues
// <DirLocale>/<ll_CC or ll>/LC_MESSAGES/base.mo.
#ifndef HX420_SHARED_TRANSLATOR_H
#define HX420_SHARED_TRANSLATOR_H

#include <map>
#include <string>

#include <boost/locale/generator.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/once.hpp>

#include "shared/daemon-settings.h"
#include "shared/general-settings/general-settings.h"
#include "shared/translation.h"

namespace ostrel {
namespace lang {

class C_Translator {
 public:
  // Generates the locale of the settings' language (English for a value
  // without a locale name) and makes it the global locale. A missing
  // catalogue is no error: texts then come back unchanged. A catalogue that
  // is damaged, too large or not a regular file is used as a missing one and
  // logged with InfoLog (see message-catalogue.h).
  C_Translator(const C_DaemonSettings& settings, general_settings::C_GeneralSettings& general);
  // The global locale stays as the constructor set it.
  virtual ~C_Translator();

  // "en_US", "de_DE", "tr_TR", "fr_FR", "ru_RU"; "en_US" for any other value.
  static std::string GetLangString(E_Languages language);

  // Makes the one translator, once per process; later calls change nothing.
  // When the construction throws, the error leaves here and the next call
  // tries again.
  static void InitSingle(const C_DaemonSettings& settings,
                         general_settings::C_GeneralSettings& general);
  // The translator made by InitSingle, or empty.
  static boost::shared_ptr<C_Translator> Instance() { return m_pInstance; }

  // The text in the current language: unchanged when the catalogue lacks it.
  std::string GetString(std::string text);
  std::string Do_GetString(std::string text);

  E_Languages Language() const { return m_Language; }

  static const std::map<E_Languages, std::string> m_MapLangIDs;
  static boost::shared_ptr<C_Translator> m_pInstance;
  static boost::once_flag m_OnceFlag;

 private:
  boost::locale::generator m_Generator;
  E_Languages m_Language;
  boost::mutex m_Mutex;  // held while one text is translated
};

// Makes the translator that InitSingle keeps.
void InstanceInitilize(const C_DaemonSettings& settings,
                       general_settings::C_GeneralSettings& general);

}  // namespace lang
}  // namespace ostrel

#endif
