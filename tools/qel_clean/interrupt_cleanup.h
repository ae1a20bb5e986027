#pragma once

#include <signal.h>

namespace qelclean {

// While a file is marked, an interrupt (SIGINT, SIGTERM or SIGHUP) removes
// it and then ends the program as the signal would have, so the shell sees
// the usual status. A signal that the program was started ignoring (as
// under nohup) stays ignored. One file at a time.
namespace interruptCleanup {

// Holds back the three signals while a marked file is made, renamed or
// removed, so that none lands between the file's change and its mark's.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  sigset_t previous;
};

// Marks the file at `path`, which must stay valid until unmarked.
void mark(const char* path);
void unmark();

}  // namespace interruptCleanup

}  // namespace qelclean
