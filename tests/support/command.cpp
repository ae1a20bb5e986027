#include "support/command.h"

// Shell commands are run by Linux-only tests.
#ifndef _WIN32
#include <sys/wait.h>

#include <cstdio>

namespace qeltest {

Command runCommand(const std::string& command) {
  Command result{-1, ""};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace qeltest
#endif
