#include "qel_clean/pending_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "qel_clean/interrupt_cleanup.h"

namespace qelclean {

namespace {

std::runtime_error cannotWrite(const std::string& output, const std::string& reason) {
  return std::runtime_error("cannot write '" + output + "': " + reason);
}

// The replaced file's owner and permission bits, or the usual permissions
// of a new file; mkstemp made the file private.
void takeOver(int fd, const std::string& written) {
  struct stat replaced {};
  if (::stat(written.c_str(), &replaced) != 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return;
  }
  // Before the permissions, which a change of owner may clear.
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    // Only the superuser gives a file away: the file stays the user's.
  }
  ::fchmod(fd, replaced.st_mode & 0777);
}

}  // namespace

PendingOutput::PendingOutput(const std::string& written, const std::string& output)
    : written(written), output(output) {
  const std::string pattern = written + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd;
  {
    interruptCleanup::Hold hold;
    fd = ::mkstemp(name.data());
    if (fd < 0) throw cannotWrite(output, std::strerror(errno));
    temporary = name.data();
    interruptCleanup::mark(temporary.c_str());
  }
  takeOver(fd, written);
  ::close(fd);
}

PendingOutput::~PendingOutput() {
  if (temporary.empty()) return;
  interruptCleanup::Hold hold;
  interruptCleanup::unmark();
  std::remove(temporary.c_str());
}

void PendingOutput::commit() {
  interruptCleanup::Hold hold;
  if (std::rename(temporary.c_str(), written.c_str()) != 0) throw cannotWrite(output, std::strerror(errno));
  interruptCleanup::unmark();
  temporary.clear();
}

}  // namespace qelclean
