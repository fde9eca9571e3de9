// The library's locks and the daemon message queue against real kernel
// objects: named POSIX semaphores and System V sets and queues with names and
// key files unique to the run, a second process through fork where two
// processes meet, and threads for the thread mutex.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/global.h"
#include "shared/msg.h"

namespace {

using ostrel::C_Exception;
using ostrel::C_LinuxDaemonMsg;
using ostrel::C_MsgException;
using ostrel::C_POSIXSemaphore;
using ostrel::C_SYSVSemaphore;
using ostrel::C_ThreadMutex;

long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

long ElapsedUs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count());
}

// A limit of ms milliseconds (200 and more) kept on a loaded machine: the
// wait is never shorter (1 ms left for the wall clock the waits count on),
// and ends well before three times as long.
void ExpectLimit(long tookMs, long ms, const std::string& what = "") {
  EXPECT_GE(tookMs, ms - 1) << what;
  EXPECT_LE(tookMs, ms * 5 / 2 + 100) << what;
}

// Runs fn and returns the text of the C_Exception it throws ("" if none).
std::string ThrownText(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const C_Exception& e) {
    return e.what();
  }
  return "";
}

bool Matches(const std::string& text, const std::string& regex) {
  return ::testing::internal::RE::FullMatch(text, regex);
}

int SemValue(const std::string& name) {
  sem_t* s = sem_open(name.c_str(), 0);
  if (s == SEM_FAILED) return -1;
  int value = -1;
  sem_getvalue(s, &value);
  sem_close(s);
  return value;
}

bool SemExists(const std::string& name) { return SemValue(name) >= 0; }

// A child process that runs fn and ends with its result; the parent waits
// for it on destruction at the latest.
class Child {
 public:
  explicit Child(const std::function<int()>& fn) {
    std::fflush(nullptr);
    m_Pid = fork();
    if (m_Pid == 0) {
      int rc = 99;
      try {
        rc = fn();
      } catch (...) {
      }
      _exit(rc);
    }
  }
  ~Child() {
    if (m_Pid > 0) Wait();
  }
  int Wait() {
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t m_Pid;
};

// Unique semaphore names and key files for one test; whatever a failing test
// leaves is removed afterwards.
class Ipc : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/hx420-ipc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_Dir = dir;
  }
  void TearDown() override {
    for (const std::string& name : m_Sems) sem_unlink(name.c_str());
    for (const std::string& file : m_Keys) {
      for (char id : {'1', '3'}) {
        const key_t key = ftok(file.c_str(), id);
        if (key < 0) continue;
        const int q = msgget(key, 0);
        if (q >= 0) msgctl(q, IPC_RMID, nullptr);
        const int s = semget(key, 0, 0);
        if (s >= 0) semctl(s, 0, IPC_RMID);
      }
      unlink(file.c_str());
    }
    rmdir(m_Dir.c_str());
  }

  std::string SemName() {
    m_Sems.push_back("/hx420-test-" + std::to_string(getpid()) + "-" + std::to_string(m_Sems.size()));
    return m_Sems.back();
  }
  std::string KeyFile() {
    m_Keys.push_back(m_Dir + "/key" + std::to_string(m_Keys.size()));
    FILE* f = std::fopen(m_Keys.back().c_str(), "w");
    if (f != nullptr) std::fclose(f);
    return m_Keys.back();
  }
  std::string MissingFile() { return m_Dir + "/missing"; }

  std::string m_Dir;
  std::vector<std::string> m_Sems;
  std::vector<std::string> m_Keys;
};

// A signal handler that only interrupts the call under way.
void Nothing(int) {}
struct InterruptingSignal {
  InterruptingSignal() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = Nothing;
    sigaction(SIGUSR1, &sa, &m_Old);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &m_Old, nullptr); }
  struct sigaction m_Old;
};

// Runs fn on the calling thread while another thread sends it SIGUSR1, 100 ms
// from now and every 50 ms after, until fn returns or throws: the call that
// fn blocks in is interrupted also when the thread reaches it only after the
// first signal, as a loaded machine may make it.
void InterruptedWhileBlocked(const std::function<void()>& fn) {
  InterruptingSignal handler;
  const pthread_t target = pthread_self();
  std::atomic<bool> done(false);
  std::thread sender([target, &done] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (!done) {
      pthread_kill(target, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  struct Stop {
    std::atomic<bool>& done;
    std::thread& sender;
    ~Stop() {
      done = true;
      sender.join();
    }
  } stop{done, sender};
  fn();
}

// ---- C_POSIXSemaphore ----

using PosixSemaphore = Ipc;

TEST_F(PosixSemaphore, NamesThatCannotBeOpened) {
  EXPECT_THROW(C_POSIXSemaphore("", CREATE_EXCL), std::out_of_range);
  EXPECT_EQ(ThrownText([] { C_POSIXSemaphore("hx420-no-slash", CREATE_EXCL); }),
            "Semaphore name must begin with '/' ");
  const std::string name = SemName();
  try {
    C_POSIXSemaphore user(name, 0);
    FAIL() << "opened a semaphore that does not exist";
  } catch (const C_MsgException& e) {
    EXPECT_EQ(e.err(), 512);
    EXPECT_EQ(std::string(e.what()), "Could not open semaphore " + name + ". No such file or directory");
  }
  EXPECT_FALSE(SemExists(name));
}

// What another process may leave under a semaphore's name (the objects are
// open to every user): a file too short to hold a semaphore is refused when
// it is opened, before anything touches it (a wait on one of 0 bytes would
// raise SIGBUS). One of the right size is a semaphore, whatever it holds.
TEST_F(PosixSemaphore, AFileTooShortForASemaphoreIsRefused) {
  const std::string tooShort = "Could not open semaphore %s. It is damaged: %zu bytes, fewer than %zu";
  for (const size_t size : {size_t(0), size_t(16), sizeof(sem_t) - 1, sizeof(sem_t)}) {
    const std::string name = SemName();
    const std::string file = "/dev/shm/sem." + name.substr(1);
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < size; ++i) std::fputc(0, f);
    std::fclose(f);
    char expected[256];
    snprintf(expected, sizeof expected, tooShort.c_str(), name.c_str(), size, sizeof(sem_t));
    // In a child: without the check the wait ends the process.
    Child user([&] {
      try {
        C_POSIXSemaphore sem(name, 0);
        if (sem.Wait(0)) sem.Post();
        return 0;
      } catch (const C_MsgException& e) {
        if (e.err() == 512 && std::string(e.what()) == expected) return 1;
        std::fprintf(stderr, "%s\n", e.what());
      }
      return 2;
    });
    EXPECT_EQ(user.Wait(), size < sizeof(sem_t) ? 1 : 0) << size << " bytes";
  }
}

TEST_F(PosixSemaphore, CreatorResetsAStaleOneAndOnlyTheCreatorRemovesIt) {
  const std::string name = SemName();
  sem_t* stale = sem_open(name.c_str(), O_CREAT, 0666, 0);  // left at 0 by an earlier run
  ASSERT_NE(stale, SEM_FAILED);
  sem_close(stale);
  {
    C_POSIXSemaphore creator(name, CREATE_EXCL);
    EXPECT_EQ(SemValue(name), 1);
    {
      C_POSIXSemaphore user(name, 0);
      EXPECT_TRUE(user.Wait(0));
      EXPECT_EQ(SemValue(name), 0);
      user.Post();
    }
    EXPECT_EQ(SemValue(name), 1);  // the user removed nothing
    {
      // O_CREAT alone takes an existing one over with its value.
      ASSERT_TRUE(creator.Wait(0));
      C_POSIXSemaphore again(name, O_CREAT);
      EXPECT_EQ(SemValue(name), 0);
      creator.Post();
    }
    EXPECT_FALSE(SemExists(name));  // O_CREAT made "again" a creator: it removed the name
  }
  EXPECT_FALSE(SemExists(name));
}

TEST_F(PosixSemaphore, WithoutASemaphoreWaitIsFalseAndPostDoesNothing) {
  C_POSIXSemaphore none;
  EXPECT_FALSE(none.Wait(-1));
  EXPECT_FALSE(none.Wait(100));
  none.Post();
}

TEST_F(PosixSemaphore, TimedWaitsGiveUpAfterTheirTime) {
  const std::string name = SemName();
  C_POSIXSemaphore sem(name, CREATE_EXCL);
  ASSERT_TRUE(sem.Wait(0));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sem.Wait(0));  // one try
  EXPECT_LE(ElapsedMs(start), 50);
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sem.Wait(400));
  ExpectLimit(ElapsedMs(start), 400);
  sem.Post();
  EXPECT_TRUE(sem.Wait(200));
  sem.Post();
}

TEST_F(PosixSemaphore, UnlimitedWaitEndsWithAPostFromAnotherProcess) {
  const std::string name = SemName();
  C_POSIXSemaphore sem(name, CREATE_EXCL);
  ASSERT_TRUE(sem.Wait(0));
  const auto start = std::chrono::steady_clock::now();
  Child poster([&name] {
    usleep(300 * 1000);
    C_POSIXSemaphore user(name, 0);
    user.Post();
    return 0;
  });
  EXPECT_TRUE(sem.Wait(TIMEOUT_INFINITE));
  ExpectLimit(ElapsedMs(start), 300);  // ends with the post, not later
  EXPECT_EQ(poster.Wait(), 0);
  EXPECT_EQ(SemValue(name), 0);
  sem.Post();
}

TEST_F(PosixSemaphore, AWaitInterruptedByASignalThrows) {
  const std::string name = SemName();
  C_POSIXSemaphore sem(name, CREATE_EXCL);
  ASSERT_TRUE(sem.Wait(0));
  for (long ms : {-1L, 5000L}) {
    const std::string text = ThrownText([&] { InterruptedWhileBlocked([&] { sem.Wait(ms); }); });
    EXPECT_TRUE(Matches(text, "Semaphore wait for " + name +
                                  " returned -1 and caused an error: Interrupted system call\\. "
                                  "global\\.cpp:[0-9]+"))
        << ms << ": " << text;
  }
  sem.Post();
}

// A created semaphore is open to every user: the daemons and the web front
// end run as different users.
TEST_F(PosixSemaphore, ACreatedSemaphoreIsOpenToEveryUser) {
  const std::string name = SemName();
  const mode_t mask = umask(0);
  {
    C_POSIXSemaphore sem(name, CREATE_EXCL);
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
  }
  umask(mask);
}

TEST_F(PosixSemaphore, APostBeyondTheLargestValueThrows) {
  const std::string name = SemName();
  sem_t* full = sem_open(name.c_str(), O_CREAT, 0666, SEM_VALUE_MAX);
  ASSERT_NE(full, SEM_FAILED);
  sem_close(full);
  C_POSIXSemaphore sem(name, 0);
  EXPECT_EQ(ThrownText([&] { sem.Post(); }),
            "Semaphore post returned -1 andcaused an error: Value too large for defined data type");
  EXPECT_EQ(SemValue(name), SEM_VALUE_MAX);
}

// ---- C_SYSVSemaphore ----

using SysVSemaphore = Ipc;

int SetVal(int id, int which) { return semctl(id, which, GETVAL); }

TEST_F(SysVSemaphore, TheSetHasPhpsLayoutAndCountsTheProcessesThatAttached) {
  const std::string key = KeyFile();
  C_SYSVSemaphore sem(key, '1', 1, CREATE_EXCL);
  const int id = sem.GetId();
  struct semid_ds ds;
  std::memset(&ds, 0, sizeof ds);
  union {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
  } arg;
  arg.buf = &ds;
  ASSERT_EQ(semctl(id, 0, IPC_STAT, arg), 0);
  EXPECT_EQ(ds.sem_nsems, static_cast<unsigned long>(PHP_SEM_NUM));
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0666u);
  EXPECT_EQ(SetVal(id, SYSVSEM_SEM), 1);
  EXPECT_EQ(SetVal(id, SYSVSEM_SETVAL), 0);
  EXPECT_EQ(SetVal(id, SYSVSEM_USAGE), 1);

  // A second creator takes the set over, sets the lock again and counts
  // itself while it lives; the kernel undoes its count when it ends.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  ASSERT_TRUE(sem.Wait(0));
  {
    Child second([&] {
      new C_SYSVSemaphore(key, '1', 1, IPC_CREAT);  // kept: its destructor would remove the set
      char c = 'r';
      if (write(ready[1], &c, 1) != 1) return 1;
      return read(done[0], &c, 1) == 1 ? 0 : 2;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(SetVal(id, SYSVSEM_USAGE), 2);
    EXPECT_EQ(SetVal(id, SYSVSEM_SEM), 1);  // set again although this process holds it
    EXPECT_EQ(SetVal(id, SYSVSEM_SETVAL), 0);
    ASSERT_EQ(write(done[1], "d", 1), 1);
    EXPECT_EQ(second.Wait(), 0);
  }
  EXPECT_EQ(SetVal(id, SYSVSEM_USAGE), 1);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(SysVSemaphore, WaitAndPostMoveTheLockAndATimeOutThrows) {
  C_SYSVSemaphore sem(KeyFile(), '1', 1, CREATE_EXCL);
  EXPECT_TRUE(sem.Wait(0));
  EXPECT_EQ(sem.Value(), 0);
  EXPECT_TRUE(sem.Post());
  EXPECT_EQ(sem.Value(), 1);
  ASSERT_TRUE(sem.Wait(100));
  // Below a second, and beyond: whole seconds, and the rest in nanoseconds.
  for (long ms : {400L, 1050L}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ThrownText([&] { sem.Wait(ms); }),
              "Failed to wait/post PHP semaphore. Resource temporarily unavailable");
    ExpectLimit(ElapsedMs(start), ms, std::to_string(ms));
    EXPECT_EQ(sem.Value(), 0);
  }
  sem.Post();
}

TEST_F(SysVSemaphore, TheKernelGivesBackTheLockOfAProcessThatDied) {
  const std::string key = KeyFile();
  C_SYSVSemaphore sem(key, '1', 1, CREATE_EXCL);
  {
    Child holder([&key] {
      C_SYSVSemaphore user(key, '1', 1, 0);
      user.Wait(0);
      _exit(user.Value() == 0 ? 0 : 1);  // dies holding the lock
      return 0;
    });
    EXPECT_EQ(holder.Wait(), 0);
  }
  EXPECT_EQ(sem.Value(), 1);
  EXPECT_TRUE(sem.Wait(100));
  sem.Post();
}

// A time-out below 1 ms waits without limit: the waiter is still queued on
// the set well after any short limit would have ended it, and a post ends
// the wait.
TEST_F(SysVSemaphore, AWaitBelowOneMillisecondWaitsUntilAPost) {
  const std::string key = KeyFile();
  C_SYSVSemaphore holder(key, '1', 1, CREATE_EXCL);
  ASSERT_TRUE(holder.Wait(0));
  for (long ms : {0L, -1L}) {
    C_SYSVSemaphore user(key, '1', 1, 0);
    std::atomic<bool> done(false);
    std::string error = "(none)";
    bool took = false;
    std::thread waiter([&] {
      error = ThrownText([&] { took = user.Wait(ms); });
      done = true;
    });
    // Queued on the set (GETNCNT), then still there half a second later.
    const auto start = std::chrono::steady_clock::now();
    while (!done && semctl(holder.GetId(), SYSVSEM_SEM, GETNCNT) != 1 && ElapsedMs(start) < 10000) {
      usleep(1000);
    }
    usleep(500 * 1000);
    EXPECT_FALSE(done) << ms << ": the wait ended with \"" << error << "\"";
    EXPECT_EQ(semctl(holder.GetId(), SYSVSEM_SEM, GETNCNT), done ? 0 : 1) << ms;
    holder.Post();
    waiter.join();
    EXPECT_TRUE(took) << ms;
    EXPECT_EQ(error, "") << ms;
    EXPECT_EQ(holder.Value(), 0) << ms;  // the waiter has it
    if (took) user.Post();
    ASSERT_TRUE(holder.Wait(0));
  }
  holder.Post();
}

TEST_F(SysVSemaphore, OnlyTheCreatorRemovesTheSet) {
  const std::string key = KeyFile();
  int id;
  {
    C_SYSVSemaphore creator(key, '1', 1, CREATE_EXCL);
    id = creator.GetId();
    { C_SYSVSemaphore user(key, '1', 1, 0); }
    EXPECT_EQ(SetVal(id, SYSVSEM_SEM), 1);
  }
  EXPECT_EQ(SetVal(id, SYSVSEM_SEM), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(SysVSemaphore, ErrorsOfConstruction) {
  const std::string missing = MissingFile();
  const std::string key = KeyFile();
  struct Case {
    std::string file;
    int value;
    unsigned long flags;
    std::string text;
  } cases[] = {
      {missing, 1, CREATE_EXCL, missing + ": Failed to generate unique key. Wrong ftok file name?"},
      {key, 1, 0, "Could not open PHP semaphore. No such file or directory"},
      // A value above the system's maximum fails the handshake's second step.
      {key, 40000, CREATE_EXCL, "Creating PHP semaphore failed to initialize. Numerical result out of range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThrownText([&] { C_SYSVSemaphore(c.file, '1', c.value, c.flags); }), c.text) << c.value;
  }
  // The failed handshake gave its guard back: the next creator does not hang.
  const int id = semget(ftok(key.c_str(), '1'), 0, 0);
  ASSERT_GE(id, 0);
  ASSERT_EQ(SetVal(id, SYSVSEM_SETVAL), 0);
  C_SYSVSemaphore next(key, '1', 1, CREATE_EXCL);
  EXPECT_EQ(next.Value(), 1);
}

TEST_F(SysVSemaphore, AHandshakeWhoseFirstStepFailsThrowsAndTouchesNothing) {
  const std::string key = KeyFile();
  C_SYSVSemaphore first(key, '1', 1, CREATE_EXCL);
  const int id = first.GetId();
  struct sembuf guard = {SYSVSEM_SETVAL, 1, 0};  // someone else is setting the value
  ASSERT_EQ(semop(id, &guard, 1), 0);
  EXPECT_EQ(ThrownText([&] { InterruptedWhileBlocked([&] { C_SYSVSemaphore(key, '1', 0, IPC_CREAT); }); }),
            "Creating PHP semaphore failed to initialize. Interrupted system call");
  EXPECT_EQ(SetVal(id, SYSVSEM_SETVAL), 1);  // the other's guard is still held
  EXPECT_EQ(SetVal(id, SYSVSEM_USAGE), 1);
  EXPECT_EQ(SetVal(id, SYSVSEM_SEM), 1);
  guard.sem_op = -1;
  ASSERT_EQ(semop(id, &guard, 1), 0);
}

// ---- C_ThreadMutex ----

using ThreadMutex = ::testing::Test;

TEST_F(ThreadMutex, TheOwnerLocksAgainWhileOthersTimeOut) {
  C_ThreadMutex mutex("m1", 0);
  EXPECT_EQ(mutex.GetName(), "m1");
  ASSERT_TRUE(mutex.Lock());
  ASSERT_TRUE(mutex.Lock(0));
  EXPECT_TRUE(mutex.IsLocked());
  auto other = [&mutex](long ms) {
    bool got = true;
    long took = 0;
    std::thread t([&] {
      const auto start = std::chrono::steady_clock::now();
      got = mutex.Lock(ms);
      took = ElapsedMs(start);
      if (got) mutex.Unlock();
    });
    t.join();
    return std::make_pair(got, took);
  };
  auto r = other(400);
  EXPECT_FALSE(r.first);
  ExpectLimit(r.second, 400);
  mutex.Unlock();
  EXPECT_FALSE(other(50).first);  // held once more
  mutex.Unlock();
  EXPECT_FALSE(mutex.IsLocked());
  EXPECT_TRUE(other(50).first);
}

TEST_F(ThreadMutex, UnlockByAThreadThatHoldsNothingThrows) {
  C_ThreadMutex mutex(0);
  EXPECT_EQ(mutex.GetName(), "");
  EXPECT_EQ(ThrownText([&] { mutex.Unlock(); }),
            "Thread mutex unlock returned 1 and caused an error: Operation not permitted");
  mutex.Lock();
  std::string text;
  std::thread t([&] { text = ThrownText([&] { mutex.Unlock(); }); });
  t.join();
  EXPECT_EQ(text, "Thread mutex unlock returned 1 and caused an error: Operation not permitted");
  mutex.Unlock();
}

// A mutex whose owner thread ended holding it: both lock forms report it and
// give the mutex back, so that it is not left held by a caller that was told
// it failed; it cannot be used again.
TEST_F(ThreadMutex, AMutexWhoseOwnerDiedIsReportedAndNotKept) {
  struct Case {
    const char* form;
    std::function<bool(C_ThreadMutex&)> lock;
    const char* died;
    const char* after;
  } cases[] = {
      {"untimed", [](C_ThreadMutex& m) { return m.Lock(); },
       "Thread mutex lock returned 130 and caused an error: Owner died",
       "Thread mutex lock returned 131 and caused an error: State not recoverable"},
      {"timed", [](C_ThreadMutex& m) { return m.Lock(100); },
       "Thread mutex dead lock returned 130 and caused an error: Owner died",
       "Thread mutex dead lock returned 131 and caused an error: State not recoverable"},
  };
  for (const Case& c : cases) {
    C_ThreadMutex mutex("dead", 0);
    std::thread owner([&] { mutex.Lock(); });
    owner.join();
    EXPECT_EQ(ThrownText([&] { c.lock(mutex); }), c.died) << c.form;
    EXPECT_FALSE(mutex.IsLocked()) << c.form;
    // Another thread finds the mutex free of owners, not held: it is told at
    // once that the state is lost instead of timing out.
    std::string other;
    std::thread t([&] { other = ThrownText([&] { mutex.Lock(200); }); });
    t.join();
    EXPECT_EQ(other, "Thread mutex dead lock returned 131 and caused an error: State not recoverable")
        << c.form;
    EXPECT_EQ(ThrownText([&] { c.lock(mutex); }), c.after) << c.form;
  }
}

}  // namespace

// Every timed wait on a POSIX semaphore in this process passes here before
// it waits: a test may set an action that runs at that instant, as another
// process could act there (take the semaphore, remove the queue). The
// action gets the number of the wait since it was set and the semaphore.
static std::function<void(int, sem_t*)> g_BeforeTimedWait;
static int g_TimedWaits = 0;

extern "C" int sem_timedwait(sem_t* sem, const struct timespec* deadline) {
  using Real = int (*)(sem_t*, const struct timespec*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sem_timedwait"));
  if (g_BeforeTimedWait) g_BeforeTimedWait(++g_TimedWaits, sem);
  return real(sem, deadline);
}

namespace {

// Sets the action before each timed semaphore wait for the life of the
// object. Only while no other thread of the test waits on a semaphore.
struct BeforeTimedWait {
  explicit BeforeTimedWait(std::function<void(int, sem_t*)> action) {
    g_TimedWaits = 0;
    g_BeforeTimedWait = std::move(action);
  }
  ~BeforeTimedWait() { g_BeforeTimedWait = nullptr; }
};

// ---- C_LinuxDaemonMsg ----

// One transfer as a receiver outside the library sees it.
struct RawTransfer {
  long mtype;
  ssize_t bytes;
  std::vector<unsigned char> text;
};

bool TakeRaw(int id, RawTransfer& out) {
  struct {
    long mtype;
    unsigned char text[4096];
  } buf;
  const ssize_t n = msgrcv(id, &buf, sizeof buf.text, 0, IPC_NOWAIT);
  if (n < 0) return false;
  out.mtype = buf.mtype;
  out.bytes = n;
  out.text.assign(buf.text, buf.text + n);
  return true;
}

unsigned long QueueCount(int id) {
  struct msqid_ds ds;
  std::memset(&ds, 0, sizeof ds);
  if (msgctl(id, IPC_STAT, &ds) != 0) return 9999;
  return ds.msg_qnum;
}

MSG Pattern(int seed) {
  MSG m;
  unsigned char* p = reinterpret_cast<unsigned char*>(&m);
  for (size_t i = 0; i < sizeof m; ++i) p[i] = static_cast<unsigned char>(seed * 31 + i * 7);
  return m;
}

bool SameBytes(const MSG& a, const MSG& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class DaemonQueue : public Ipc {
 protected:
  void SetUp() override {
    Ipc::SetUp();
    m_Key = KeyFile();
    m_Sem = SemName();
    Restart();
  }
  void TearDown() override {
    m_Daemon.reset();
    Ipc::TearDown();
  }

 public:
  // The daemon ends, removing its queue and semaphore, and starts again
  // with new ones of the same key and name.
  void Restart() {
    m_Daemon.reset();
    m_Daemon.reset(new C_LinuxDaemonMsg(m_Key, LNX_CPTMSG_PROJID, TRXD_PRIOR, m_Sem, CREATE_EXCL));
  }
  std::unique_ptr<C_LinuxDaemonMsg> Client(long type) {
    return std::unique_ptr<C_LinuxDaemonMsg>(new C_LinuxDaemonMsg(m_Key, LNX_CPTMSG_PROJID, type, m_Sem, 0));
  }
  int Id() const { return m_Daemon->QueueId(); }
  // Its owner sets a queue's byte limit (lowering needs no privilege).
  static void SetQueueBytes(int id, unsigned long bytes) {
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(id, IPC_STAT, &ds), 0);
    ds.msg_qbytes = bytes;
    ASSERT_EQ(msgctl(id, IPC_SET, &ds), 0);
  }
  // Sends commands until the queue has no room for one more.
  static void Fill(C_LinuxDaemonMsg& client) {
    CmdParam param = {};
    for (int sent = 0; client.SendCmd(sent, param, 0, 0); ++sent) ASSERT_LT(sent, 100);
  }

  std::string m_Key, m_Sem;
  std::unique_ptr<C_LinuxDaemonMsg> m_Daemon;
};

TEST_F(DaemonQueue, SendCmdPutsOneTransferOf1564BytesBehindTheSendersType) {
  struct Case {
    unsigned long flags;
    uint32_t sent;
  } cases[] = {{0, MSG_NREAD}, {MSG_ANSW, 0x00A}, {MSG_NREAD | MSG_MSNGR_RCV, 0x102}};
  auto client = Client(TEST_PRIOR);
  for (const Case& c : cases) {
    CmdParam param;
    for (size_t i = 0; i < sizeof param.Data; ++i) param.Data[i] = static_cast<UINT8>(i * 13 + 1);
    ASSERT_TRUE(client->SendCmd(0x00200200, param, TIMEOUT_INFINITE, c.flags));
    RawTransfer t;
    ASSERT_TRUE(TakeRaw(Id(), t));
    EXPECT_EQ(t.mtype, 254);
    ASSERT_EQ(t.bytes, 1564);
    std::vector<unsigned char> expect = {254, 0, 0, 0, static_cast<unsigned char>(c.sent),
                                         static_cast<unsigned char>(c.sent >> 8), 0, 0,
                                         0x00, 0x02, 0x20, 0x00};
    expect.insert(expect.end(), param.Data, param.Data + sizeof param.Data);
    expect.insert(expect.end(), 4, 0);
    EXPECT_EQ(t.text, expect) << c.flags;
    EXPECT_EQ(QueueCount(Id()), 0u);
  }
  EXPECT_EQ(SemValue(m_Sem), 1);
}

TEST_F(DaemonQueue, SendPutsTheMessageUnchangedAndZeroesTheSpareBytes) {
  auto client = Client(GUID_PRIOR);
  MSG m = Pattern(3);
  m.Sender = 77;  // Send keeps what the caller wrote
  ASSERT_TRUE(client->Send(m, 0, 0));
  RawTransfer t;
  ASSERT_TRUE(TakeRaw(Id(), t));
  EXPECT_EQ(t.mtype, GUID_PRIOR);
  ASSERT_EQ(t.bytes, 1564);
  EXPECT_EQ(std::memcmp(t.text.data(), &m, sizeof m), 0);
  EXPECT_EQ(std::vector<unsigned char>(t.text.begin() + 1560, t.text.end()), std::vector<unsigned char>(4, 0));
}

TEST_F(DaemonQueue, ReceiveTakesTheMessageTheTypeAsksFor) {
  // Oldest first: type 5, then 3, then 4, then 3 again.
  const long types[] = {5, 3, 4, 3};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Client(types[i])->Send(Pattern(i), -1, 0));
  struct Case {
    long type;
    int expect;  // index of the message received
  } cases[] = {{4, 2}, {-4, 1}, {0, 0}, {0, 3}};
  for (const Case& c : cases) {
    MSG got = Pattern(99);
    ASSERT_TRUE(m_Daemon->Receive(got, c.type, -1, 0)) << c.type;
    EXPECT_TRUE(SameBytes(got, Pattern(c.expect))) << c.type;
  }
  EXPECT_EQ(QueueCount(Id()), 0u);
}

// Messages that other senders put on the queue with other lengths: a short
// one reads as its bytes followed by zeros, never by what an earlier message
// left; one too long for a transfer is taken off and dropped, so that it
// cannot block the queue, and the message behind it is received instead.
TEST_F(DaemonQueue, ReceiveOfMessagesOfOtherLengths) {
  ASSERT_TRUE(Client(HSKPRD_PRIOR)->Send(Pattern(1), -1, 0));
  MSG got;
  ASSERT_TRUE(m_Daemon->Receive(got, 0, -1, 0));  // fills the receive buffer
  struct {
    long mtype;
    unsigned char text[2000];
  } raw;
  raw.mtype = HSKPRD_PRIOR;
  std::memset(raw.text, 0x5A, sizeof raw.text);
  ASSERT_EQ(msgsnd(Id(), &raw, 12, 0), 0);
  got = Pattern(2);
  ASSERT_TRUE(m_Daemon->Receive(got, 0, -1, 0));
  MSG expect;
  std::memset(&expect, 0, sizeof expect);
  std::memset(&expect, 0x5A, 12);
  EXPECT_TRUE(SameBytes(got, expect));

  struct Case {
    const char* what;
    size_t bytes;  // of the message too long for a transfer
    bool behind;   // a message of the library follows it
  } cases[] = {{"one byte too long, then a message", 1565, true},
               {"far too long, then a message", 2000, true},
               {"one byte too long, alone", 1565, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(msgsnd(Id(), &raw, c.bytes, 0), 0);
    if (c.behind) {
      ASSERT_TRUE(Client(GUID_PRIOR)->Send(Pattern(4), -1, 0));
    }
    got = Pattern(3);
    EXPECT_EQ(m_Daemon->Receive(got, 0, -1, 0), c.behind) << c.what;
    EXPECT_TRUE(SameBytes(got, c.behind ? Pattern(4) : Pattern(3))) << c.what;
    EXPECT_EQ(QueueCount(Id()), 0u) << c.what;
    EXPECT_EQ(SemValue(m_Sem), 1) << c.what;
  }
}

TEST_F(DaemonQueue, ReceiveReturnsAtOnceAndLeavesTheMessageWhenNothingIsThere) {
  ASSERT_TRUE(Client(HSKPRD_PRIOR)->Send(Pattern(1), -1, 0));
  // An empty queue; a queue without a message of the type; a queue whose
  // semaphore someone else holds (the receive waits MAX_SEM_DELAY ms).
  C_POSIXSemaphore other(m_Sem, 0);
  struct Case {
    const char* what;
    bool empty, busy;
    long type;
  } cases[] = {{"no message of the type", false, false, LOGD_PRIOR},
               {"busy semaphore", false, true, 0},
               {"empty queue", true, false, 0}};
  for (const Case& c : cases) {
    if (c.empty) {
      MSG drained;
      ASSERT_TRUE(m_Daemon->Receive(drained, 0, -1, 0));
    }
    if (c.busy) {
      ASSERT_TRUE(other.Wait(0));
    }
    MSG got = Pattern(42);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_Daemon->Receive(got, c.type, TIMEOUT_INFINITE, 0)) << c.what;
    EXPECT_LE(ElapsedMs(start), 500) << c.what;  // about 7 ms, with room for a loaded machine
    EXPECT_TRUE(SameBytes(got, Pattern(42))) << c.what;
    if (c.busy) other.Post();
    EXPECT_EQ(SemValue(m_Sem), 1) << c.what;
    EXPECT_EQ(QueueCount(Id()), c.empty ? 0u : 1u) << c.what;
  }
}

// The look at the queue before a receive waits MAX_SEM_DELAY ms for a busy
// semaphore, whatever the receive's own time-out: the receive returns false,
// the message still there, long before a holder gives the semaphore back
// 250 ms later (a look that waited that long would take the message). Every
// look that gives up has waited its 7 ms; a loaded machine may hold a look
// back, so of up to 20 looks the quickest must end within 2.5 times that.
TEST_F(DaemonQueue, TheLookAtABusyQueueWaitsOnlyMilliseconds) {
  auto client = Client(HSKPRD_PRIOR);
  ASSERT_TRUE(client->Send(Pattern(1), -1, 0));
  C_POSIXSemaphore other(m_Sem, 0);
  const long floorUs = MAX_SEM_DELAY * 1000 - 200, quickUs = MAX_SEM_DELAY * 2500;
  long quickest = LONG_MAX;
  int refused = 0;
  for (int attempt = 0; attempt < 20 && quickest > quickUs; ++attempt) {
    ASSERT_TRUE(other.Wait(0));
    std::thread holder([&other] {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      other.Post();
    });
    MSG got = Pattern(42);
    const auto start = std::chrono::steady_clock::now();
    const bool taken = m_Daemon->Receive(got, 0, TIMEOUT_INFINITE, 0);
    const long took = ElapsedUs(start);
    holder.join();
    if (taken) {  // held back past the holder's 250 ms
      ASSERT_TRUE(client->Send(Pattern(1), -1, 0));
      continue;
    }
    ++refused;
    EXPECT_TRUE(SameBytes(got, Pattern(42)));
    EXPECT_GE(took, floorUs);
    quickest = std::min(quickest, took);
  }
  EXPECT_GT(refused, 0) << "every receive waited for the busy semaphore";
  EXPECT_LE(quickest, quickUs) << "no look gave up within " << quickUs << " us";
  EXPECT_EQ(QueueCount(Id()), 1u);
  EXPECT_EQ(SemValue(m_Sem), 1);
}

TEST_F(DaemonQueue, ASendThatCannotTakeTheSemaphoreInTimeIsFalse) {
  auto client = Client(TEST_PRIOR);
  C_POSIXSemaphore other(m_Sem, 0);
  ASSERT_TRUE(other.Wait(0));
  CmdParam param = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->SendCmd(1, param, 400, 0));
  ExpectLimit(ElapsedMs(start), 400);
  other.Post();
  EXPECT_EQ(QueueCount(Id()), 0u);
}

// The queue holds few transfers (the system's byte limit stays where a
// process cannot raise it). A sender on a full queue gives the semaphore up
// between its tries, so that a receiver in another process can drain.
TEST_F(DaemonQueue, ASendToAFullQueueRetriesUntilItsTimeOut) {
  auto client = Client(TEST_PRIOR);
  CmdParam param = {};
  int sent = 0;
  while (client->SendCmd(sent, param, 0, 0)) ASSERT_LT(++sent, 100);
  ASSERT_GT(sent, 0);
  EXPECT_EQ(QueueCount(Id()), static_cast<unsigned long>(sent));
  EXPECT_EQ(SemValue(m_Sem), 1);

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->SendCmd(-1, param, 400, 0));
  ExpectLimit(ElapsedMs(start), 400);

  // A receiver in another process takes the oldest one 300 ms later; the
  // sender's retries get through at once, whatever its limit (none, or one
  // too long to reach).
  const std::string key = m_Key, semName = m_Sem;
  const long limits[] = {5000, TIMEOUT_INFINITE, LONG_MAX};
  int drained = 0;
  for (long limit : limits) {
    start = std::chrono::steady_clock::now();  // before the drainer's pause begins
    Child drainer([&] {
      usleep(300 * 1000);
      C_LinuxDaemonMsg daemon(key, LNX_CPTMSG_PROJID, TRXD_PRIOR, semName, 0);
      MSG m;
      return daemon.Receive(m, 0, 1000, 0) && m.Cmd == drained ? 0 : 1;
    });
    EXPECT_TRUE(client->SendCmd(sent + drained, param, limit, 0)) << limit;
    ExpectLimit(ElapsedMs(start), 300, std::to_string(limit));
    EXPECT_EQ(drainer.Wait(), 0) << limit;
    ++drained;
  }
  // The last ones are at the end.
  MSG m;
  for (int i = drained; i < sent + drained; ++i) {
    ASSERT_TRUE(m_Daemon->Receive(m, 0, -1, 0));
    EXPECT_EQ(m.Cmd, i);
  }
  EXPECT_EQ(QueueCount(Id()), 0u);
}

// A command that can never be delivered where the end point sends it is an
// error, not a false and not a wait without end: its queue was removed
// (before the send, while the send waited for the semaphore or for room, or
// when the daemon was restarted meanwhile with a new queue and semaphore),
// or the queue's byte limit is below one transfer (from the start, or
// lowered while the send waits for room). The sends wait without limit, as
// the console's does; one still running after 5 s has its queue removed, so
// that the test ends.
TEST_F(DaemonQueue, ACommandThatCanNeverBeDeliveredThrows) {
  using Action = std::function<void(DaemonQueue&, int, C_POSIXSemaphore&)>;
  const Action hold = [](DaemonQueue&, int, C_POSIXSemaphore& other) { ASSERT_TRUE(other.Wait(0)); };
  const Action remove = [](DaemonQueue&, int id, C_POSIXSemaphore&) { msgctl(id, IPC_RMID, nullptr); };
  struct Case {
    const char* what;
    bool full;              // the send waits for room
    Action before, during;  // during: 200 ms into the send, from another thread
    unsigned long limit;    // the byte limit the text names, 0: the queue was removed
  } cases[] = {
      {"removed before the send", false, remove, nullptr, 0},
      {"removed while the send waits for the semaphore", false, hold,
       [&](DaemonQueue& t, int id, C_POSIXSemaphore& other) {
         remove(t, id, other);
         other.Post();
       },
       0},
      {"daemon restarted while the send waits for the semaphore", false, hold,
       [](DaemonQueue& t, int, C_POSIXSemaphore& other) {
         t.Restart();
         other.Post();  // the old semaphore, which the send waits for
       },
       0},
      {"removed while the send waits for room", true, nullptr, remove, 0},
      {"byte limit below one transfer", false,
       [](DaemonQueue&, int id, C_POSIXSemaphore&) { SetQueueBytes(id, 1563); }, nullptr, 1563},
      {"byte limit lowered below one transfer while the send waits for room", true, nullptr,
       [](DaemonQueue&, int id, C_POSIXSemaphore&) { SetQueueBytes(id, 1000); }, 1000},
  };
  for (const Case& c : cases) {
    Restart();
    const int id = Id();
    auto client = Client(TEST_PRIOR);
    C_POSIXSemaphore other(m_Sem, 0);
    if (c.full) Fill(*client);
    if (c.before) c.before(*this, id, other);
    std::atomic<bool> done(false);
    std::thread during([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (c.during) c.during(*this, id, other);
      for (int i = 0; i < 480 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done) msgctl(id, IPC_RMID, nullptr);  // the send would never end
    });
    CmdParam param = {};
    const std::string text = ThrownText([&] { client->SendCmd(1, param, TIMEOUT_INFINITE, 0); });
    done = true;
    during.join();
    const std::string failed = "Failed to send to msg queue " + std::to_string(id) + " of " + m_Key + ". ";
    EXPECT_EQ(text, failed + (c.limit == 0 ? std::string("The queue was removed")
                                            : "A message of 1564 bytes never fits its limit of " +
                                                  std::to_string(c.limit) + " bytes"))
        << c.what;
    EXPECT_EQ(SemValue(m_Sem), 1) << c.what;
    if (Id() != id) {
      EXPECT_EQ(QueueCount(Id()), 0u) << c.what;  // nothing reached the new queue
    }
  }
}

// A receive from a queue that was removed is an error, not an empty queue:
// removed before the receive, or after its look found a message (the moment
// arranged right before the receive's second wait). The caller's record
// stays as it was, and the semaphore is given back.
TEST_F(DaemonQueue, AReceiveFromARemovedQueueThrows) {
  for (bool afterTheLook : {false, true}) {
    Restart();
    const int id = Id();
    ASSERT_TRUE(Client(HSKPRD_PRIOR)->Send(Pattern(1), -1, 0));
    if (!afterTheLook) msgctl(id, IPC_RMID, nullptr);
    MSG got = Pattern(42);
    std::string text;
    {
      BeforeTimedWait removeAfterTheLook([&](int wait, sem_t*) {
        if (afterTheLook && wait == 2) msgctl(id, IPC_RMID, nullptr);
      });
      text = ThrownText([&] { m_Daemon->Receive(got, 0, 400, 0); });
    }
    EXPECT_EQ(text, "Failed to receive from msg queue " + std::to_string(id) + " of " + m_Key +
                        ". The queue was removed")
        << afterTheLook;
    EXPECT_TRUE(SameBytes(got, Pattern(42))) << afterTheLook;
    EXPECT_EQ(SemValue(m_Sem), 1) << afterTheLook;
  }
}

// A receive that finds a message waits for the semaphore as long as its own
// time-out says: another user takes the semaphore right after the look (the
// moment arranged before the receive's second wait), and the receive gives
// up after its 400 ms, the message and the caller's record untouched.
TEST_F(DaemonQueue, AReceiveWaitsForTheSemaphoreItsOwnTime) {
  ASSERT_TRUE(Client(HSKPRD_PRIOR)->Send(Pattern(1), -1, 0));
  MSG got = Pattern(42);
  bool taken = false, received = true;
  const auto start = std::chrono::steady_clock::now();
  {
    BeforeTimedWait takeAfterTheLook([&](int wait, sem_t* sem) {
      if (wait == 2) taken = sem_trywait(sem) == 0;
    });
    received = m_Daemon->Receive(got, 0, 400, 0);
  }
  const long took = ElapsedMs(start);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(received);
  ExpectLimit(took, 400);
  EXPECT_TRUE(SameBytes(got, Pattern(42)));
  EXPECT_EQ(QueueCount(Id()), 1u);
  C_POSIXSemaphore(m_Sem, 0).Post();
  EXPECT_TRUE(m_Daemon->Receive(got, 0, 400, 0));
  EXPECT_TRUE(SameBytes(got, Pattern(1)));
}

TEST_F(DaemonQueue, ErrorsOfConstructionLeaveNothingBehind) {
  const std::string missing = MissingFile();
  const std::string unusedKey = KeyFile();
  const std::string fresh = SemName();
  struct Case {
    std::string key, sem;
    unsigned long flags;
    const char* text;
  } cases[] = {
      {missing, fresh, CREATE_EXCL, "Failed to generate unique key. Wrong ftok file name?"},
      {missing, m_Sem, 0, "Failed to generate unique key. Wrong ftok file name?"},
      {unusedKey, m_Sem, 0, "Failed to generate unique msg id. No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThrownText([&] { C_LinuxDaemonMsg q(c.key, LNX_CPTMSG_PROJID, TEST_PRIOR, c.sem, c.flags); }),
              c.text);
  }
  EXPECT_FALSE(SemExists(fresh));  // created for the failed end point and removed with it
  EXPECT_EQ(SemValue(m_Sem), 1);   // the daemon's is untouched

  try {
    C_LinuxDaemonMsg q(m_Key, LNX_CPTMSG_PROJID, TEST_PRIOR, fresh, 0);
    FAIL() << "opened without a semaphore";
  } catch (const C_MsgException& e) {
    EXPECT_EQ(e.err(), 512);
    EXPECT_EQ(std::string(e.what()), "Could not open semaphore " + fresh + ". No such file or directory");
  }
}

TEST_F(DaemonQueue, OnlyTheCreatorRemovesQueueAndSemaphoreAndALeftQueueIsTakenOver) {
  const int id = Id();
  CmdParam param = {};
  ASSERT_TRUE(Client(TEST_PRIOR)->SendCmd(7, param, -1, 0));
  EXPECT_EQ(QueueCount(id), 1u);
  EXPECT_TRUE(SemExists(m_Sem));

  // A queue left by an earlier daemon is taken over with its message.
  const key_t key = ftok(m_Key.c_str(), LNX_CPTMSG_PROJID);
  {
    C_LinuxDaemonMsg again(m_Key, LNX_CPTMSG_PROJID, TRXD_PRIOR, SemName(), CREATE_EXCL);
    EXPECT_EQ(again.QueueId(), id);
    MSG m;
    ASSERT_TRUE(again.Receive(m, 0, -1, 0));
    EXPECT_EQ(m.Cmd, 7);
  }
  EXPECT_EQ(msgget(key, 0), -1);  // the second creator removed it
  ASSERT_TRUE(SemExists(m_Sem));
  m_Daemon.reset();
  EXPECT_FALSE(SemExists(m_Sem));
}

}  // namespace
