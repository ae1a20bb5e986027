#include "qel_clean/interrupt_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace qelclean {
namespace interruptCleanup {

namespace {

// Those whose default action ends the program, as tools that keep
// temporary files handle them; SIGKILL and SIGSTOP cannot be caught.
const int kSignals[] = {SIGALRM, SIGHUP,  SIGINT,    SIGPIPE, SIGQUIT, SIGTERM,
                        SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ};

std::atomic<const Marked*> marked{nullptr};
// Those caught: all but the ones ignored from the start.
sigset_t caught;

void removeMarked() {
  const Marked* file = marked.load();
  if (file != nullptr && stillNamed(*file)) ::unlinkat(file->folder, file->name, 0);
}

extern "C" void removeAndEnd(int signal) {
  removeMarked();
  // The default action, on return from here, where the signal is unblocked.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigemptyset(&caught);
  for (int signal : kSignals) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (::sigaction(signal, &action, nullptr) == 0) sigaddset(&caught, signal);
  }
}

sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

bool stillNamed(const Marked& file) {
  struct stat found {};
  return ::fstatat(file.folder, file.name, &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(found.st_mode) &&
         found.st_dev == file.device && found.st_ino == file.inode;
}

Hold::Hold() {
  const sigset_t set = heldSignals();
  ::sigprocmask(SIG_BLOCK, &set, &previous);
}

Hold::~Hold() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }

void mark(const Marked* file) {
  install();
  marked.store(file);
}

void unmark() { marked.store(nullptr); }

void holdForGood() {
  const sigset_t set = heldSignals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void endIfPending() {
  install();
  sigset_t waiting;
  if (::sigpending(&waiting) != 0) return;
  for (int signal : kSignals) {
    if (!sigismember(&waiting, signal) || !sigismember(&caught, signal)) continue;
    removeMarked();
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    // Taken at once, with its default action.
    ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
  }
}

}  // namespace interruptCleanup
}  // namespace qelclean
