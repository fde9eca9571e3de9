// Drives the shared general settings from a test: one process per role.
//   gensettings_probe create    creates the record, prints "created", waits
//                               for a line (or the end) on standard input,
//                               destroys it and prints "destroyed"
//   gensettings_probe abandon   creates the record and ends without its
//                               destructor, as a creator that crashed
//   gensettings_probe open      opens the record and prints it in hex on one
//                               line, then its time zone on the next
//   gensettings_probe write-language N
//                               opens the record and sets Language under the
//                               exclusive lock
// Errors: "interprocess_exception: <text>" or "MsgException <n>: <text>" on
// standard output, exit status 2.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>

#include "shared/general-settings/general-settings.h"

using ostrel::general_settings::C_GeneralSettingsShared;

namespace {

void PrintRecord(const C_GeneralSettingsShared& shared) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&shared.Object());
  for (size_t i = 0; i < sizeof(T_GeneralSettings); ++i) printf("%02x", bytes[i]);
  printf("\n%s\n", shared.Object().TimeZone().c_str());
}

int Run(const std::string& mode, int argc, char** argv) {
  if (mode == "create") {
    {
      C_GeneralSettingsShared shared(ostrel::shared_memory::Create);
      printf("created\n");
      fflush(stdout);
      std::string line;
      std::getline(std::cin, line);
    }
    printf("destroyed\n");
    return 0;
  }
  if (mode == "abandon") {
    new C_GeneralSettingsShared(ostrel::shared_memory::Create);
    printf("created\n");
    fflush(stdout);
    _exit(0);
  }
  if (mode == "open") {
    C_GeneralSettingsShared shared;
    PrintRecord(shared);
    return 0;
  }
  if (mode == "write-language" && argc > 2) {
    C_GeneralSettingsShared shared(ostrel::shared_memory::Open);
    boost::interprocess::scoped_lock<boost::interprocess::named_sharable_mutex> lock(
        shared.Mutex());
    shared.Object().Settings().Language = static_cast<UINT8>(atoi(argv[2]));
    return 0;
  }
  fprintf(stderr, "usage: gensettings_probe create|abandon|open|write-language N\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc > 1 ? argv[1] : "", argc, argv);
  } catch (boost::interprocess::interprocess_exception& e) {
    printf("interprocess_exception: %s\n", e.what());
  } catch (ostrel::C_MsgException& e) {
    printf("MsgException %d: %s\n", e.err(), e.what());
  }
  return 2;
}
