#pragma once
// Files named after the process that wrote them are judged by whether it
// still runs; tests need the id of one that certainly does not.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovel::testing {

// The id of a child that has exited and been reaped.
inline pid_t gone_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace tovel::testing
