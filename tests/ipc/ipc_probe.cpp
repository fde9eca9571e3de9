// The daemon side of a queue, for end-to-end runs in the sandbox.
//
//   ipc_probe host [--sem NAME] [--queue KEYFILE] [--qbytes N] -- CMD [ARG...]
//     Creates what is named (with --queue and --sem together, the library's
//     creating end point, as a daemon makes its queue; --queue alone, a bare
//     queue of project character '1'; --sem alone, the semaphore), lowers
//     the queue's byte limit to N if given, runs CMD with the queue's ID in
//     HX420_QUEUE_ID, then prints one line per line below and removes
//     everything it made (a queue that CMD removed prints qbytes=0 mode=0):
//       status=<CMD's exit status>
//       qbytes=<byte limit> mode=<octal access mode>     (with --queue)
//       msg mtype=<type> bytes=<n> <hex of the text>     (each message, oldest first)
//       sem=<value>                                      (with --sem)
//   ipc_probe timeouts
//     Lets a POSIX semaphore wait and a thread mutex lock time out, so that
//     their log lines reach syslog; prints the results.
//   ipc_probe overlong COUNT
//     On a queue of its own (with room for all of it up to kernel.msgmnb),
//     puts COUNT messages of type 5 too long for a transfer (1565 bytes),
//     then one MSG of type 2 with Cmd 77, and receives (type 0) until a
//     message comes or the queue is empty, 3 times at most; prints one line
//     per receive:
//       receive <result 0 or 1> <Cmd received, 0 for none> left=<messages on the queue>
#include <errno.h>
#include <semaphore.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/global.h"
#include "shared/msg.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: ipc_probe host [--sem NAME] [--queue KEYFILE] [--qbytes N] -- CMD [ARG...]\n"
                       "       ipc_probe timeouts\n"
                       "       ipc_probe overlong COUNT\n");
  return 2;
}

int RunCommand(char** argv) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void PrintQueue(int id) {
  struct msqid_ds ds;
  std::memset(&ds, 0, sizeof ds);
  msgctl(id, IPC_STAT, &ds);
  std::printf("qbytes=%lu mode=%o\n", static_cast<unsigned long>(ds.msg_qbytes), ds.msg_perm.mode & 0777);
  struct {
    long mtype;
    unsigned char text[8192];
  } buf;
  for (;;) {
    const ssize_t n = msgrcv(id, &buf, sizeof buf.text, 0, IPC_NOWAIT);
    if (n < 0) break;
    std::printf("msg mtype=%ld bytes=%zd ", buf.mtype, n);
    for (ssize_t i = 0; i < n; ++i) std::printf("%02x", buf.text[i]);
    std::printf("\n");
  }
}

int Host(int argc, char** argv) {
  std::string sem, keyFile;
  long qbytes = -1;
  int i = 0;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    if (i + 1 >= argc) return Usage();
    if (a == "--sem") {
      sem = argv[++i];
    } else if (a == "--queue") {
      keyFile = argv[++i];
    } else if (a == "--qbytes") {
      qbytes = std::strtol(argv[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }
  if (i + 1 >= argc) return Usage();
  char** command = argv + i + 1;

  // The daemon's project character '1' is written out here, not taken from
  // the library, so that a console using another one does not find the queue.
  std::unique_ptr<ostrel::C_LinuxDaemonMsg> endPoint;
  std::unique_ptr<ostrel::C_POSIXSemaphore> semaphore;
  int bareQueue = -1;
  if (!keyFile.empty() && !sem.empty()) {
    endPoint.reset(new ostrel::C_LinuxDaemonMsg(keyFile, '1', TRXD_PRIOR, sem, CREATE_EXCL));
  } else if (!sem.empty()) {
    semaphore.reset(new ostrel::C_POSIXSemaphore(sem, CREATE_EXCL));
  } else if (!keyFile.empty()) {
    const key_t key = ftok(keyFile.c_str(), '1');
    bareQueue = key < 0 ? -1 : msgget(key, IPC_CREAT | 0666);
    if (bareQueue < 0) {
      std::perror("ipc_probe: queue");
      return 3;
    }
  }

  const int queue = endPoint ? endPoint->QueueId() : bareQueue;
  if (queue >= 0) {
    setenv("HX420_QUEUE_ID", std::to_string(queue).c_str(), 1);
    struct msqid_ds ds;
    if (qbytes >= 0 && msgctl(queue, IPC_STAT, &ds) == 0) {
      ds.msg_qbytes = static_cast<msglen_t>(qbytes);
      if (msgctl(queue, IPC_SET, &ds) != 0) std::perror("ipc_probe: qbytes");
    }
  }

  const int status = RunCommand(command);
  std::printf("status=%d\n", status);
  if (endPoint) PrintQueue(endPoint->QueueId());
  if (bareQueue >= 0) {
    PrintQueue(bareQueue);
    msgctl(bareQueue, IPC_RMID, nullptr);
  }
  if (!sem.empty()) {
    sem_t* s = sem_open(sem.c_str(), 0);
    int value = -1;
    if (s != SEM_FAILED) {
      sem_getvalue(s, &value);
      sem_close(s);
    }
    std::printf("sem=%d\n", value);
  }
  return 0;
}

unsigned long Count(int id) {
  struct msqid_ds ds;
  std::memset(&ds, 0, sizeof ds);
  msgctl(id, IPC_STAT, &ds);
  return ds.msg_qnum;
}

int Overlong(unsigned long count) {
  char dir[] = "/tmp/hx420-probe-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 3;
  const std::string key = std::string(dir) + "/key";
  std::fclose(std::fopen(key.c_str(), "w"));
  int rc = 0;
  {
    ostrel::C_LinuxDaemonMsg end(key, LNX_CPTMSG_PROJID, TRXD_PRIOR,
                                 "/hx420-probe-" + std::to_string(getpid()), CREATE_EXCL);
    struct msqid_ds ds;
    std::memset(&ds, 0, sizeof ds);
    msgctl(end.QueueId(), IPC_STAT, &ds);
    std::FILE* f = std::fopen("/proc/sys/kernel/msgmnb", "r");
    if (f != nullptr) {
      unsigned long limit = 0;
      if (std::fscanf(f, "%lu", &limit) == 1) ds.msg_qbytes = limit;
      std::fclose(f);
    }
    msgctl(end.QueueId(), IPC_SET, &ds);
    struct {
      long mtype;
      unsigned char text[1565];
    } raw;
    raw.mtype = 5;
    std::memset(raw.text, 0x5A, sizeof raw.text);
    for (unsigned long i = 0; i < count && rc == 0; ++i) {
      if (msgsnd(end.QueueId(), &raw, sizeof raw.text, IPC_NOWAIT) != 0) rc = 3;
    }
    MSG msg;
    std::memset(&msg, 0, sizeof msg);
    msg.Cmd = 77;
    if (rc == 0 && !end.Send(msg, -1, 0)) rc = 3;
    if (rc != 0) std::perror("ipc_probe: queue");
    for (int i = 0; i < 3 && rc == 0; ++i) {  // the third would be one too many
      MSG got;
      std::memset(&got, 0, sizeof got);
      const bool ok = end.Receive(got, 0, -1, 0);
      const unsigned long left = Count(end.QueueId());
      std::printf("receive %d %d left=%lu\n", ok, ok ? got.Cmd : 0, left);
      if (ok || left == 0) break;
    }
  }
  unlink(key.c_str());
  rmdir(dir);
  return rc;
}

int Timeouts() {
  const std::string name = "/hx420-probe-" + std::to_string(getpid());
  ostrel::C_POSIXSemaphore sem(name, CREATE_EXCL);
  const bool first = sem.Wait(0);
  const bool second = sem.Wait(0);
  sem.Post();
  std::printf("semaphore %d %d\n", first, second);

  ostrel::C_ThreadMutex mutex("probe-mutex", 0);
  mutex.Lock();
  bool other = true;
  std::thread t([&] { other = mutex.Lock(50); });
  t.join();
  mutex.Unlock();
  std::printf("mutex %d\n", other);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::strcmp(argv[1], "host") == 0) return Host(argc - 2, argv + 2);
    if (argc == 2 && std::strcmp(argv[1], "timeouts") == 0) return Timeouts();
    if (argc == 3 && std::strcmp(argv[1], "overlong") == 0) {
      return Overlong(std::strtoul(argv[2], nullptr, 10));
    }
  } catch (const ostrel::C_MsgException& e) {
    std::fprintf(stderr, "ipc_probe: %s\n", e.what());
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ipc_probe: %s\n", e.what());
    return 3;
  }
  return Usage();
}
