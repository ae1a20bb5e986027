/*
 * Finds the folder and final name that OUT.wav resolves to, following its symbolic links one at a
 * time, each read relative to the descriptor of the folder that holds it. Each link found is
 * checked with sharedFolderAllows before its target is read, and the followed path is kept for
 * messages. Held closes the descriptors left behind. The constructor hands the last folder's
 * descriptor to the object, which closes it when destroyed.
 */
#include "qel_clean/output_place.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "qel_clean/file_names.h"
#include "qel_clean/output_check.h"
#include "qel_clean/sticky_folder.h"

namespace qelclean {

namespace {

namespace fs = std::filesystem;

// A descriptor closed when it goes.
class Held {
 public:
  explicit Held(int fd = -1) : fd(fd) {}
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
  Held(const Held&) = delete;
  // Swapping hands the old descriptor to `other`, which closes it when it goes: in the loop, the
  // previous base closes as `folder` leaves scope.
  Held& operator=(Held&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  int get() const { return fd; }
  int release() { return std::exchange(fd, -1); }

 private:
  int fd;
};

}  // namespace

OutputPlace::OutputPlace(const std::string& output) : followed(output) {
  // `text` is read from `base`: the link's folder for a relative link.
  std::string text = output;
  Held base;
  for (int links = 0;; ++links) {
    const fs::path whole(text);
    const std::string name = whole.filename().string();
    const int from = base.get() >= 0 ? base.get() : AT_FDCWD;
    if (name.empty()) {
      // Ends in a slash: a folder, if anything.
      struct stat found {};
      if (::fstatat(from, text.c_str(), &found, 0) != 0) throw cannotWrite(output, std::strerror(errno));
      throw cannotWrite(output, S_ISDIR(found.st_mode) ? kIsAFolder : std::strerror(ENOTDIR));
    }
    // "out.wav" is opened as ".", and "a/b.wav" as "a"; an absolute path ignores `from`.
    const std::string folderText = whole.has_parent_path() ? whole.parent_path().string() : ".";
    Held folder(::openat(from, folderText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) throw cannotWrite(output, std::strerror(errno));
    struct stat entry {};
    if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) throw cannotWrite(output, std::strerror(errno));
    } else if (S_ISLNK(entry.st_mode)) {
      if (links == kMostLinks) throw cannotWrite(output, "too many levels of symbolic links");
      struct stat folderFacts {};
      if (::fstat(folder.get(), &folderFacts) != 0) throw cannotWrite(output, std::strerror(errno));
      if (!sharedFolderAllows(folderFacts, entry, ::geteuid())) {
        throw refusedInSharedFolder(output, followed, entry, folderFacts);
      }
      char target[PATH_MAX];
      const ssize_t length = ::readlinkat(folder.get(), name.c_str(), target, sizeof target);
      // readlinkat does not end the text with a NUL, and a result that fills the buffer may be cut
      // short, so it counts as too long.
      if (length < 0 || static_cast<size_t>(length) == sizeof target) {
        throw cannotWrite(output, std::strerror(length < 0 ? errno : ENAMETOOLONG));
      }
      text.assign(target, static_cast<size_t>(length));
      followed = linkTarget(followed, text);
      base = std::move(folder);
      continue;
    }
    // Released so that Held does not close it; the destructor below closes it instead.
    folderFd = folder.release();
    finalName = name;
    return;
  }
}

OutputPlace::OutputPlace(OutputPlace&& other) noexcept
    : folderFd(std::exchange(other.folderFd, -1)),
      finalName(std::move(other.finalName)),
      followed(std::move(other.followed)) {}

OutputPlace::~OutputPlace() {
  if (folderFd >= 0) ::close(folderFd);
}

}  // namespace qelclean
