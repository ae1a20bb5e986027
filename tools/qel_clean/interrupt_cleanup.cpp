#include "qel_clean/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace qelclean {
namespace interruptCleanup {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<const char*> marked{nullptr};

extern "C" void removeAndEnd(int signal) {
  const char* path = marked.load();
  if (path != nullptr) ::unlink(path);
  // The default action, on return from here, where the signal is unblocked.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : kSignals) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
  }
}

sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

Hold::Hold() {
  const sigset_t set = heldSignals();
  ::sigprocmask(SIG_BLOCK, &set, &previous);
}

Hold::~Hold() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }

void mark(const char* path) {
  install();
  marked.store(path);
}

void unmark() { marked.store(nullptr); }

}  // namespace interruptCleanup
}  // namespace qelclean
