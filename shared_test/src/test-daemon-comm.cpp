// Test "daemon-comm": one command into the transceiver daemon's queue.
#include <boost/shared_ptr.hpp>

#include "shared/daemon-settings.h"
#include "shared/msg.h"
#include "shared_test/src/test-registry.h"

namespace ostrel {

namespace {
const int kCmdVersion = 0x00200200;  // the command this test sends
const char kTrxdSemaphore[] = "/hx420_trxd_MSG_SEM_NAME";
}  // namespace

// Uses the daemon's queue and semaphore as they stand and removes neither;
// waits for the semaphore without limit. Prints nothing, reads no answer.
// A command that was not delivered is an error: the queue's, with its
// reason (a queue removed meanwhile, one too small for the message).
void TestDaemonComm(std::string) {
  const C_DaemonSettings& settings = C_Singleton<C_DaemonSettings>::Instance();
  const std::string keyFile = settings.DirDaemon() + "/" + TRXD_NAME;
  boost::shared_ptr<C_LinuxDaemonMsg> queue(
      new C_LinuxDaemonMsg(keyFile, LNX_CPTMSG_PROJID, TEST_PRIOR, kTrxdSemaphore, 0));
  CmdParam param = {};
  if (!queue->SendCmd(kCmdVersion, param, TIMEOUT_INFINITE, 0)) {
    throw C_Exception("Command 0x%08X was not delivered to the msg queue of %s", kCmdVersion, keyFile.c_str());
  }
}

}  // namespace ostrel
