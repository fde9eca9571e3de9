// shared_test: runs the daemon library's built-in tests named on the command
// line. Exit status 0 when the run succeeded, 1 when it reported an error,
// also when standard output did not take all that the tests printed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "shared_test/src/cli.h"

int main(int argc, char** argv) {
  ostrel::C_CLI cli;
  int status = cli.Accept(argc, argv);
  // The tests print through std::cout, which writes into stdout: what is
  // still buffered is written now, and an earlier failure is kept there.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed || std::ferror(stdout)) {
    std::cerr << "lines lost from standard output: cannot write it";
    if (!flushed && errno != 0) std::cerr << ": " << std::strerror(errno);
    std::cerr << std::endl;
    status = 1;
  }
  return status;
}
