// Calls the mount class's read-only remount of a device on /media/mount-test/,
// which no test of the console reaches, and prints its result or error.
#include <cstdio>
#include <exception>
#include <string>

#include "shared_test/src/mount.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mount_probe DEVICE\n");
    return 2;
  }
  try {
    std::printf("%d\n", ostrel::update::C_Mount().Mount(std::string(argv[1])));
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  return 0;
}
