// Helper threads of a command (copies and reads made ahead of the work that uses them). The
// process's signals (arrivals, a stop from the console, a hang-up) stay with the main thread, as
// in a process without helpers: a helper starts with them blocked.
#pragma once

#include <csignal>
#include <pthread.h>
#include <thread>
#include <utility>

namespace platform::automation {

template <class Fn> std::thread StartHelperThread(Fn&& fn) {
  sigset_t signals, previous;
  sigemptyset(&signals);
  for (int s : {SIGIO, SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGCHLD, SIGPIPE, SIGALRM, SIGUSR1,
                SIGUSR2, SIGWINCH})
    sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  std::thread thread(std::forward<Fn>(fn));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

} // namespace platform::automation
