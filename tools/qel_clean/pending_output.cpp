#include "qel_clean/pending_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "qel_clean/output_check.h"
#include "qel_clean/shown_owners.h"
#include "quoted_name/quoted_name.h"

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

PendingOutput::PendingOutput(OutputPlace&& where, const std::string& output)
    : place(std::move(where)), output(output) {
  const int folder = place.folder();
  const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);

  interruptCleanup::Hold hold;
  for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
    temporary = partialName(place.name(), randomSuffix(), nameMax > 0 ? static_cast<size_t>(nameMax) : 255);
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
}

void PendingOutput::fail(int error) {
  // The destructor does not run for an object never made.
  if (file >= 0) ::close(file);
  throw cannotWrite(output, std::strerror(error));
}

PendingOutput::~PendingOutput() {
  {
    interruptCleanup::Hold hold;
    if (!temporary.empty()) {
      interruptCleanup::unmark();
      if (interruptCleanup::stillNamed(marked)) ::unlinkat(place.folder(), temporary.c_str(), 0);
    }
  }
  if (file >= 0) ::close(file);
}

std::runtime_error PendingOutput::partialReplaced(const std::string& after) const {
  return cannotWrite(output, "another program replaced its partial file " + qeltools::quotedName(temporary) + after);
}

std::string PendingOutput::handOver(const struct stat* replaced) {
  mode_t mode;
  std::string untold;
  if (replaced == nullptr) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  } else {
    mode = replaced->st_mode & 0777;
    // Before the permissions, which a change of owner may clear.
    untold = giveBack(*replaced);
  }
  if (::fchmod(file, mode) != 0) {
    throw cannotWrite(output, std::string("its permissions could not be set: ") + std::strerror(errno));
  }
  return untold;
}

std::string PendingOutput::giveBack(const struct stat& replaced) {
  struct stat made {};
  if (::fstat(file, &made) != 0) throw cannotWrite(output, std::strerror(errno));
  // An owner or group that a user namespace hides is not known: neither
  // taken for the one the file has already, which may be another behind
  // the same id, nor given.
  const bool ownerHidden = !ownerShown(replaced.st_uid), groupHidden = !groupShown(replaced.st_gid);
  const bool ownerLost = ownerHidden || made.st_uid != replaced.st_uid;
  bool groupLost = groupHidden || made.st_gid != replaced.st_gid;
  if (!ownerLost && !groupLost) return "";
  // Only root gives a file away, and a file system may refuse even root.
  std::string why;
  if (ownerHidden || groupHidden) {
    why = std::string(hiddenBy(ownerHidden, groupHidden)) +
          (ownerHidden && groupHidden ? " both" : ownerHidden ? " the owner" : " the group");
  } else if (::fchown(file, replaced.st_uid, replaced.st_gid) == 0) {
    return "";
  } else {
    why = std::strerror(errno);
  }
  // The group alone, as cp -p gives it, so that the group's permission
  // bits keep meaning the same people.
  if (ownerLost && groupLost && !groupHidden && ::fchown(file, static_cast<uid_t>(-1), replaced.st_gid) == 0) {
    groupLost = false;
    made.st_gid = replaced.st_gid;
  }
  const std::string user = "user " + std::to_string(replaced.st_uid);
  const std::string group = "group " + std::to_string(replaced.st_gid);
  const std::string lost = ownerLost && groupLost ? "owner and group (" + user + ", " + group + ")"
                           : ownerLost            ? "owner (" + user + ")"
                                                  : "group (" + group + ")";
  return qeltools::quotedName(output) + " could not be given back to its " + lost + ": " + why +
         "; it belongs to user " + std::to_string(made.st_uid) + ", group " + std::to_string(made.st_gid) +
         (ownerLost && !groupLost ? ", its group kept" : "") + hiddenNotes(replaced, groupHidden);
}

void PendingOutput::commit() {
  // A signal that arrives from here on waits: before the rename it ends the
  // run just before it (endIfPending), after it the run completes.
  interruptCleanup::holdForGood();
  struct stat replaced {};
  const bool replacing = existingOutput(place, output, replaced);
  const std::string untold = handOver(replacing ? &replaced : nullptr);
  // The data on the disk before the name: after a crash the name leads to
  // the old file or the whole new one, never an empty one.
  if (::fsync(file) != 0) throw cannotWrite(output, std::strerror(errno));
  interruptCleanup::endIfPending();
  if (!interruptCleanup::stillNamed(marked)) throw partialReplaced();
  takeName(replacing);
  if (!untold.empty()) std::fprintf(stderr, "qel-clean: warning: %s\n", untold.c_str());
  // The rename on the disk too; a file system that cannot flush a folder
  // says EINVAL.
  if (::fsync(place.folder()) != 0 && errno != EINVAL) {
    throw std::runtime_error(qeltools::quotedName(output) +
                             " was written, but its folder could not be flushed to disk: " + std::strerror(errno));
  }
}

PendingOutput::How PendingOutput::moveOnto(bool replacing) {
  const int folder = place.folder();
  const char* name = place.name().c_str();
  if (replacing) {
    // Swapped, the replaced file keeps the temporary name until it goes.
    if (::renameat2(folder, temporary.c_str(), folder, name, RENAME_EXCHANGE) == 0) return How::Swapped;
    // A file system that cannot swap (EINVAL) takes a plain rename; a
    // replaced file gone meanwhile (ENOENT) leaves a name to take.
    if (errno == EINVAL) {
      if (::renameat(folder, temporary.c_str(), folder, name) != 0) throw cannotWrite(output, std::strerror(errno));
      return How::Renamed;
    }
    if (errno != ENOENT) throw cannotWrite(output, std::strerror(errno));
  }
  // A new name is taken only where nothing is; a file system that cannot
  // rename so (EINVAL) makes a second name, which never replaces either.
  if (::renameat2(folder, temporary.c_str(), folder, name, RENAME_NOREPLACE) == 0) return How::Taken;
  const bool linking = errno == EINVAL;
  if (linking && ::linkat(folder, temporary.c_str(), folder, name, 0) == 0) return How::Linked;
  if (errno == EEXIST) throw cannotWrite(output, "another program made it meanwhile");
  if (!linking) throw cannotWrite(output, std::strerror(errno));
  throw cannotWrite(output, std::string("its file system can neither rename a file without replacing another "
                                        "nor give it a second name: ") + std::strerror(errno));
}

bool PendingOutput::moveBack(How how) {
  const int folder = place.folder();
  const char* name = place.name().c_str();
  switch (how) {
    case How::Swapped: return ::renameat2(folder, temporary.c_str(), folder, name, RENAME_EXCHANGE) == 0;
    case How::Taken: return ::renameat2(folder, name, folder, temporary.c_str(), RENAME_NOREPLACE) == 0;
    case How::Linked: {
      // The name made is removed only while it is a second name of the
      // file at the temporary name, whichever file that is.
      struct stat made {}, partial {};
      return ::fstatat(folder, name, &made, AT_SYMLINK_NOFOLLOW) == 0 &&
             ::fstatat(folder, temporary.c_str(), &partial, AT_SYMLINK_NOFOLLOW) == 0 &&
             made.st_dev == partial.st_dev && made.st_ino == partial.st_ino && ::unlinkat(folder, name, 0) == 0;
    }
    case How::Renamed: return false;
  }
  return false;
}

void PendingOutput::takeName(bool replacing) {
  const How how = moveOnto(replacing);
  interruptCleanup::unmark();
  // Another program may have put its file at the temporary name between
  // the check and the move: then that file has the name now, and is put
  // back where it was. A name whose file cannot be told is put back too.
  struct stat now {};
  if (::fstatat(place.folder(), place.name().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    const bool putBack = moveBack(how);
    throw cannotWrite(output, std::string("it could not be checked once it had taken its name: ") +
                                  std::strerror(error) + (putBack ? "; it was put back as it was" :
                                                                    "; it could not be put back as it was"));
  }
  if (now.st_dev != marked.device || now.st_ino != marked.inode) {
    throw partialReplaced(moveBack(how) ? "" : ", which then took its name");
  }
  // The old file, or the second name of the new one while it is that.
  if (how == How::Swapped || (how == How::Linked && interruptCleanup::stillNamed(marked))) {
    ::unlinkat(place.folder(), temporary.c_str(), 0);
  }
  temporary.clear();
}

}  // namespace qelclean
