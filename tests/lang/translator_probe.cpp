// Makes the process's translator from the daemon settings and a general
// settings record, then prints what it translates.
//   translator_probe LANGUAGE [SECOND_LANGUAGE] -- TEXT...
// prints "locale: <language>_<country>.<encoding>" of the global locale,
// then one line per TEXT with its translation. With a second language,
// InitSingle is called again with it before anything is printed.
//   translator_probe LANGUAGE --threads TEXT EXPECTED
// translates TEXT in 4 threads 1000 times each and prints "threads ok" when
// every result was EXPECTED.
//   translator_probe LANGUAGE --classic TEXT
// replaces the global locale by the classic one, then prints TEXT translated.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>

#include <boost/locale/info.hpp>
#include <boost/thread/thread.hpp>

#include "shared/exceptions.h"
#include "shared/translator.h"

using ostrel::lang::C_Translator;

namespace {

void Init(const ostrel::C_DaemonSettings& settings, int language) {
  ostrel::general_settings::C_GeneralSettings general;
  general = ostrel::general_settings::DefaultGeneralSettings();
  general.Settings().Language = static_cast<UINT8>(language);
  C_Translator::InitSingle(settings, general);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: translator_probe LANGUAGE [SECOND] -- TEXT...\n");
    return 1;
  }
  try {
    const ostrel::C_DaemonSettings& settings =
        ostrel::C_Singleton<ostrel::C_DaemonSettings>::Instance();
    Init(settings, atoi(argv[1]));
    int i = 2;
    if (strcmp(argv[i], "--threads") == 0 && argc == 5) {
      const std::string text = argv[3], expected = argv[4];
      std::atomic<int> wrong(0);
      boost::thread_group threads;
      for (int t = 0; t < 4; ++t) {
        threads.create_thread([&] {
          for (int n = 0; n < 1000; ++n) {
            if (C_Translator::Instance()->GetString(text) != expected) ++wrong;
          }
        });
      }
      threads.join_all();
      printf(wrong == 0 ? "threads ok\n" : "threads: %d wrong\n", wrong.load());
      return 0;
    }
    if (strcmp(argv[i], "--classic") == 0 && argc == 4) {
      std::locale::global(std::locale::classic());  // no message facet any more
      printf("%s\n", C_Translator::Instance()->GetString(argv[3]).c_str());
      return 0;
    }
    if (strcmp(argv[i], "--") != 0) Init(settings, atoi(argv[i++]));
    if (i >= argc || strcmp(argv[i], "--") != 0) return 1;
    const boost::locale::info& info = std::use_facet<boost::locale::info>(std::locale());
    printf("locale: %s_%s.%s\n", info.language().c_str(), info.country().c_str(),
           info.encoding().c_str());
    for (++i; i < argc; ++i) printf("%s\n", C_Translator::Instance()->GetString(argv[i]).c_str());
  } catch (ostrel::C_MsgException& e) {
    printf("MsgException %d: %s\n", e.err(), e.what());
    return 2;
  } catch (std::exception& e) {
    printf("error: %s\n", e.what());
    return 2;
  }
  return 0;
}
