#include "qel_clean/pending_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "qel_clean/output_check.h"

namespace qelclean {

namespace {

// Six letters and digits, as mkstemp takes them, from the system's random
// source (or, failing that, the clock and the process).
std::string randomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::getpid()) << 32;
  }
  std::string suffix;
  for (int i = 0; i < 6; ++i, bits /= sizeof kLetters - 1) suffix += kLetters[bits % (sizeof kLetters - 1)];
  return suffix;
}

// The replaced file's owner and permission bits, or the usual permissions
// of a new file; the file was made private.
void takeOver(int file, int folder, const std::string& finalName) {
  struct stat replaced {};
  if (::fstatat(folder, finalName.c_str(), &replaced, 0) != 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file, 0666 & ~mask);
    return;
  }
  // Before the permissions, which a change of owner may clear.
  if (::fchown(file, replaced.st_uid, replaced.st_gid) != 0) {
    // Only the superuser gives a file away: the file stays the user's.
  }
  ::fchmod(file, replaced.st_mode & 0777);
}

}  // namespace

std::string partialName(const std::string& finalName, const std::string& suffix, size_t nameMax) {
  const std::string tail = ".partial-" + suffix;
  std::string base = finalName;
  if (base.size() + tail.size() > nameMax) {
    size_t keep = nameMax > tail.size() ? nameMax - tail.size() : 0;
    // Not inside a character of several bytes (UTF-8).
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base.resize(keep);
  }
  return base + tail;
}

PendingOutput::PendingOutput(const std::string& written, const std::string& output) : output(output) {
  const std::filesystem::path whole(written);
  finalName = whole.filename().string();
  const std::string folderPath = whole.has_parent_path() ? whole.parent_path().string() : ".";
  // Every later step names the file from this folder, whatever its path
  // leads to by then.
  folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) fail(errno);
  if (finalName.empty()) fail(EISDIR);
  const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);

  interruptCleanup::Hold hold;
  for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
    temporary = partialName(finalName, randomSuffix(), nameMax > 0 ? static_cast<size_t>(nameMax) : 255);
    // O_EXCL: made here and now, never a file or link already there.
    file = ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0 && errno != EEXIST) break;
  }
  struct stat made {};
  if (file < 0 || ::fstat(file, &made) != 0) {
    const int error = errno;
    if (file >= 0) ::unlinkat(folder, temporary.c_str(), 0);
    fail(error);
  }
  marked.folder = folder;
  marked.name = temporary.c_str();
  marked.device = made.st_dev;
  marked.inode = made.st_ino;
  interruptCleanup::mark(&marked);
  takeOver(file, folder, finalName);
}

void PendingOutput::fail(int error) {
  // The destructor does not run for an object never made.
  if (file >= 0) ::close(file);
  if (folder >= 0) ::close(folder);
  throw cannotWrite(output, std::strerror(error));
}

PendingOutput::~PendingOutput() {
  {
    interruptCleanup::Hold hold;
    if (!temporary.empty()) {
      interruptCleanup::unmark();
      if (interruptCleanup::stillNamed(marked)) ::unlinkat(folder, temporary.c_str(), 0);
    }
  }
  if (file >= 0) ::close(file);
  if (folder >= 0) ::close(folder);
}

void PendingOutput::commit() {
  // The data on the disk before the name: after a crash the name leads to
  // the old file or the whole new one, never an empty one.
  if (::fsync(file) != 0) throw cannotWrite(output, std::strerror(errno));
  {
    interruptCleanup::Hold hold;
    // Whoever swaps the name between this check and the rename can write
    // in the folder, and so could put its file at OUT's name itself; the
    // recording never goes into its file.
    if (!interruptCleanup::stillNamed(marked)) {
      throw cannotWrite(output, "another program replaced its partial file '" + temporary + "'");
    }
    if (::renameat(folder, temporary.c_str(), folder, finalName.c_str()) != 0) {
      throw cannotWrite(output, std::strerror(errno));
    }
    interruptCleanup::unmark();
    temporary.clear();
  }
  // The rename on the disk too; a file system that cannot flush a folder
  // says EINVAL.
  if (::fsync(folder) != 0 && errno != EINVAL) {
    throw std::runtime_error("'" + output + "' was written, but its folder could not be flushed to disk: " +
                             std::strerror(errno));
  }
}

}  // namespace qelclean
