#pragma once

#include <signal.h>
#include <sys/types.h>

namespace qelclean {

// While a file is marked, a signal that ends a program by default and that
// a program can catch (SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM,
// SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ) removes it and then ends
// the program as the signal would have, so the shell sees the usual status.
// A signal that the program was started ignoring (as under nohup) stays
// ignored. One file at a time. SIGKILL, a crash or a power cut leave it.
namespace interruptCleanup {

// A file by its name in a folder, and the file that name must still lead
// to for it to be removed: a name that now leads elsewhere (another
// program's file) is left alone.
struct Marked {
  int folder = -1;
  const char* name = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
};

// Whether `file.name` still leads to the marked file itself (no link to
// it). Safe in a signal handler.
bool stillNamed(const Marked& file);

// Holds back the signals while a marked file is made, renamed or removed,
// so that none lands between the file's change and its mark's.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  sigset_t previous;
};

// Marks `file`, which must stay valid and unchanged until unmarked.
void mark(const Marked* file);
void unmark();

// Holds the signals back from now until the program ends: once the result
// is about to take its name, a signal must not end the run as failed after
// it has. One that arrives meanwhile is dropped at the end, unless
// endIfPending() takes it first.
void holdForGood();

// Ends the program now, as the signal would have (the marked file removed
// first), when one of the signals above that the program catches is held
// back waiting; returns otherwise.
void endIfPending();

}  // namespace interruptCleanup

}  // namespace qelclean
