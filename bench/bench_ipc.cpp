// The daemon queue and the locks beside the bare system calls doing the same
// work. Queue: one command sent and received per iteration, 1564 bytes of
// text each way; "Guarded" is the floor of the library's protocol written
// inline (the parameters copied into the transfer, the semaphore around every
// call, and the look at the queue, with its 7 ms wait, before a receive). Locks: one lock and one unlock per iteration.
#include <semaphore.h>
#include <stdlib.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "shared/global.h"
#include "shared/msg.h"

namespace {

// A key file and a semaphore name unique to the run, removed at exit.
struct Names {
  Names() {
    char dir[] = "/tmp/hx420-bench-ipc-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    m_Dir = dir;
    m_Key = m_Dir + "/key";
    FILE* f = std::fopen(m_Key.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fclose(f);
    m_Sem = "/hx420-bench-" + std::to_string(getpid());
  }
  ~Names() {
    unlink(m_Key.c_str());
    rmdir(m_Dir.c_str());
  }
  std::string m_Dir, m_Key, m_Sem;
};

Names& Run() {
  static Names names;
  return names;
}

struct Transfer {
  long mtype;
  char text[sizeof(MSG) + ostrel::MSG_SPARE_BYTES];
};

void BM_QueueLibrary(benchmark::State& state) {
  ostrel::C_LinuxDaemonMsg daemon(Run().m_Key, '1', TRXD_PRIOR, Run().m_Sem, CREATE_EXCL);
  ostrel::C_LinuxDaemonMsg client(Run().m_Key, '1', TEST_PRIOR, Run().m_Sem, 0);
  CmdParam param = {};
  MSG msg;
  for (auto _ : state) {
    if (!client.SendCmd(0x00200200, param, TIMEOUT_INFINITE, 0)) state.SkipWithError("send");
    if (!daemon.Receive(msg, 0, TIMEOUT_INFINITE, 0)) state.SkipWithError("receive");
    benchmark::DoNotOptimize(msg);
  }
}

int BareQueue() {
  const int id = msgget(ftok(Run().m_Key.c_str(), '3'), IPC_CREAT | 0666);
  if (id < 0) std::abort();
  return id;
}

void BM_QueueBare(benchmark::State& state) {
  const int id = BareQueue();
  Transfer out = {TEST_PRIOR, {}}, in;
  for (auto _ : state) {
    if (msgsnd(id, &out, sizeof out.text, 0) != 0) state.SkipWithError("msgsnd");
    if (msgrcv(id, &in, sizeof in.text, 0, 0) < 0) state.SkipWithError("msgrcv");
    benchmark::DoNotOptimize(in);
  }
  msgctl(id, IPC_RMID, nullptr);
}

void BM_QueueGuarded(benchmark::State& state) {
  const int id = BareQueue();
  sem_t* sem = sem_open((Run().m_Sem + "g").c_str(), O_CREAT, 0666, 1);
  Transfer out = {TEST_PRIOR, {}}, in;
  CmdParam param = {};
  MSG msg;
  struct msqid_ds ds;
  for (auto _ : state) {
    std::memcpy(out.text + offsetof(MSG, Param), &param, sizeof param);  // the command's parameters
    benchmark::ClobberMemory();
    sem_wait(sem);
    if (msgsnd(id, &out, sizeof out.text, IPC_NOWAIT) != 0) state.SkipWithError("msgsnd");
    sem_post(sem);
    timespec look;  // the look at the queue waits at most 7 ms
    clock_gettime(CLOCK_REALTIME, &look);
    look.tv_nsec += MAX_SEM_DELAY * 1000000L;
    if (look.tv_nsec >= 1000000000L) {
      look.tv_nsec -= 1000000000L;
      look.tv_sec += 1;
    }
    sem_timedwait(sem, &look);
    msgctl(id, IPC_STAT, &ds);
    sem_post(sem);
    sem_wait(sem);
    if (msgrcv(id, &in, sizeof in.text, 0, IPC_NOWAIT) < 0) state.SkipWithError("msgrcv");
    sem_post(sem);
    std::memcpy(&msg, in.text, sizeof msg);
    benchmark::DoNotOptimize(msg);
  }
  sem_close(sem);
  sem_unlink((Run().m_Sem + "g").c_str());
  msgctl(id, IPC_RMID, nullptr);
}

// ---- locks ----

void BM_PosixLibrary(benchmark::State& state) {
  const long ms = state.range(0);
  ostrel::C_POSIXSemaphore sem(Run().m_Sem + "p", CREATE_EXCL);
  for (auto _ : state) {
    if (!sem.Wait(ms)) state.SkipWithError("wait");
    sem.Post();
  }
}

void BM_PosixBare(benchmark::State& state) {
  const long ms = state.range(0);
  const std::string name = Run().m_Sem + "b";
  sem_t* sem = sem_open(name.c_str(), O_CREAT, 0666, 1);
  for (auto _ : state) {
    if (ms < 0) {
      sem_wait(sem);
    } else {
      timespec t;
      clock_gettime(CLOCK_REALTIME, &t);
      t.tv_sec += ms / 1000;
      t.tv_nsec += (ms % 1000) * 1000000;
      if (t.tv_nsec >= 1000000000) {
        t.tv_nsec -= 1000000000;
        t.tv_sec += 1;
      }
      sem_timedwait(sem, &t);
    }
    sem_post(sem);
  }
  sem_close(sem);
  sem_unlink(name.c_str());
}

void BM_SysVLibrary(benchmark::State& state) {
  ostrel::C_SYSVSemaphore sem(Run().m_Key, '4', 1, CREATE_EXCL);
  for (auto _ : state) {
    sem.Wait(0);
    sem.Post();
  }
}

// The bare operations; "Value" adds the read of the lock's value that the
// class does after each one.
void SysVBare(benchmark::State& state, bool readValue) {
  const int id = semget(ftok(Run().m_Key.c_str(), '5'), PHP_SEM_NUM, IPC_CREAT | 0666);
  semctl(id, SYSVSEM_SEM, SETVAL, 1);
  struct sembuf op = {SYSVSEM_SEM, -1, SEM_UNDO};
  int value = 0;
  for (auto _ : state) {
    op.sem_op = -1;
    semop(id, &op, 1);
    if (readValue) value = semctl(id, SYSVSEM_SEM, GETVAL);
    op.sem_op = 1;
    semop(id, &op, 1);
    if (readValue) value = semctl(id, SYSVSEM_SEM, GETVAL);
    benchmark::DoNotOptimize(value);
  }
  semctl(id, 0, IPC_RMID);
}
void BM_SysVBare(benchmark::State& state) { SysVBare(state, false); }
void BM_SysVBareValue(benchmark::State& state) { SysVBare(state, true); }

void BM_MutexLibrary(benchmark::State& state) {
  const long ms = state.range(0);
  ostrel::C_ThreadMutex mutex("bench", 0);
  for (auto _ : state) {
    if (ms < 0) {
      mutex.Lock();
    } else if (!mutex.Lock(ms)) {
      state.SkipWithError("lock");
    }
    mutex.Unlock();
  }
}

void BM_MutexBare(benchmark::State& state) {
  const long ms = state.range(0);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_t mutex;
  pthread_mutex_init(&mutex, &attr);
  for (auto _ : state) {
    if (ms < 0) {
      pthread_mutex_lock(&mutex);
    } else {
      timespec t;
      clock_gettime(CLOCK_REALTIME, &t);
      t.tv_sec += 1;
      pthread_mutex_timedlock(&mutex, &t);
    }
    pthread_mutex_unlock(&mutex);
  }
  pthread_mutex_destroy(&mutex);
  pthread_mutexattr_destroy(&attr);
}

BENCHMARK(BM_QueueLibrary)->Iterations(100000);
BENCHMARK(BM_QueueBare)->Iterations(100000);
BENCHMARK(BM_QueueGuarded)->Iterations(100000);
BENCHMARK(BM_PosixLibrary)->Arg(-1)->Arg(1000);
BENCHMARK(BM_PosixBare)->Arg(-1)->Arg(1000);
BENCHMARK(BM_SysVLibrary);
BENCHMARK(BM_SysVBare);
BENCHMARK(BM_SysVBareValue);
BENCHMARK(BM_MutexLibrary)->Arg(-1)->Arg(1000);
BENCHMARK(BM_MutexBare)->Arg(-1)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
