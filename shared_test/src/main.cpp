// shared_test: runs the daemon library's built-in tests named on the command
// line. Exit status 0 when the run succeeded, 1 when it reported an error.
#include "shared_test/src/cli.h"

int main(int argc, char** argv) {
  ostrel::C_CLI cli;
  return cli.Accept(argc, argv);
}
