#include "qel_clean/pending_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qelclean {

namespace {

std::string inQuotes(const std::string& path) { return "'" + path + "'"; }

std::runtime_error cannotWrite(const std::string& target, const std::string& reason) {
  return std::runtime_error("cannot write " + inQuotes(target) + ": " + reason);
}

// The path with every symbolic link resolved; empty when it cannot be.
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return "";
  const std::string result = real;
  std::free(real);
  return result;
}

// Whether the output names the file read under the same name, whatever the
// spelling. A file of one name (the same device and inode) is always
// refused; a file of several names only under the name read: writing to
// another name, a hard link, replaces that name only and keeps the input.
bool replaces(const std::string& target, const struct stat& out, const std::string& readPath) {
  struct stat in {};
  if (::stat(readPath.c_str(), &in) != 0 || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return false;
  return in.st_nlink <= 1 || resolved(target) == resolved(readPath);
}

// Throws when the output, as it exists now, cannot take the result. A name
// that does not exist yet is free.
void checkTarget(const std::string& target, const std::vector<ReadFile>& read) {
  struct stat out {};
  if (::stat(target.c_str(), &out) != 0) return;
  if (S_ISDIR(out.st_mode)) throw cannotWrite(target, "it is a folder; give the output file's name");
  if (!S_ISREG(out.st_mode)) throw cannotWrite(target, "it is not a regular file");
  for (const ReadFile& file : read) {
    if (replaces(target, out, file.path)) {
      throw cannotWrite(target, "it is " + file.role + " " + inQuotes(file.path) + ", which qel-clean never replaces");
    }
  }
}

}  // namespace

PendingOutput::PendingOutput(const std::string& target, const std::vector<ReadFile>& read) : target(target) {
  checkTarget(target, read);
  std::vector<char> name(target.begin(), target.end());
  const std::string suffix = ".partial-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw cannotWrite(target, std::strerror(errno));
  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  temporary = name.data();
}

PendingOutput::~PendingOutput() {
  if (!temporary.empty()) std::remove(temporary.c_str());
}

void PendingOutput::commit() {
  if (std::rename(temporary.c_str(), target.c_str()) != 0) throw cannotWrite(target, std::strerror(errno));
  temporary.clear();
}

}  // namespace qelclean
