// The "format" and "lang" tests of the test console.
#include <iostream>
#include <locale>
#include <string>

#include <boost/format.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/message.hpp>

#include "shared/daemon-settings.h"
#include "shared/message-catalogue.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

// Writes a time-of-day format without feeding it its two arguments: the
// library refuses with its too-few-arguments error before anything is
// written. The argument is not used.
void TestFormat(std::string) {
  boost::format format("%1$02d:%2$02d");
  std::cout << format << std::endl;
}

// Sets up the daemons' translation environment for en_US.UTF-8 from the
// settings' locale directory and domain, makes it the global locale and
// prints "Function" translated. A catalogue that is not used (damaged, too
// large, not a regular file) is logged as the translator does and named on
// standard error; the text then stays as it is. The argument is not used.
void TestLang(std::string) {
  const C_DaemonSettings& settings = C_Singleton<C_DaemonSettings>::Instance();
  const std::string name = std::string("en_US") + "." + "UTF-8";
  boost::locale::generator generator;
  const std::locale locale = lang::GenerateLocale(
      generator, name, settings.DirLocale(), settings.LangDomainName(),
      [](const std::string& file, const std::string& reason) {
        lang::LogCatalogueFault(file, reason);
        std::cerr << lang::CatalogueFaultLine(file, reason) << std::endl;
      });
  std::cout << "generated\n";
  std::locale::global(locale);
  std::cout << boost::locale::translate("Function").str(std::locale()) << std::endl;
}

}  // namespace ostrel
