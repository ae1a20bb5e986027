#include "qel_clean/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qelclean {

namespace {

namespace fs = std::filesystem;

// Whether a stat's or a readlink's error means that nothing is there to
// read or write: no such file, a folder on the way that is none, a loop of
// links or a name too long to open.
bool nothingThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// The text of the symbolic link at `path`, in `text`: 0, or the system's
// error (EINVAL for a file that is no link).
int readLinkText(const std::string& path, std::string& text) {
  // Grown as needed: the size a link reports may be short (those of /proc
  // report 64).
  for (size_t room = 256; room <= 1u << 20; room *= 2) {
    std::vector<char> buffer(room);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) < buffer.size()) {
      text.assign(buffer.data(), static_cast<size_t>(length));
      return 0;
    }
  }
  return ENAMETOOLONG;
}

// The name part: the folder that holds `path` and the final name in it.
void nameFacts(const std::string& path, FileFacts& facts) {
  const fs::path whole(path);
  const fs::path folder = whole.has_parent_path() ? whole.parent_path() : fs::path(".");
  struct stat held {};
  if (!whole.has_filename() || ::stat(folder.c_str(), &held) != 0) return;
  facts.nameKnown = true;
  facts.folderDevice = held.st_dev;
  facts.folderInode = held.st_ino;
  facts.finalName = whole.filename().string();
}

void fileFacts(const struct stat& file, FileFacts& facts) {
  facts.type = file.st_mode & S_IFMT;
  facts.device = file.st_dev;
  facts.inode = file.st_ino;
  facts.names = file.st_nlink;
}

// Where a path leads once the symbolic links of its last part are followed,
// as opening it would, in `file`: the file itself, or the name a new file
// would take when the last link dangles. False for a loop of links, which
// leads to no file; throws FactsUnknown when a link cannot be read.
bool followLinks(const std::string& path, std::string& file) {
  file = path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    std::string text;
    const int error = readLinkText(file, text);
    if (error == EINVAL || nothingThere(error)) return true;
    if (error != 0) throw FactsUnknown(std::strerror(error));
    file = linkTarget(file, text);
  }
  return false;
}

}  // namespace

std::string linkTarget(const std::string& link, const std::string& text) {
  const fs::path next(text);
  const fs::path from(link);
  return next.is_absolute() || !from.has_parent_path() ? text : (from.parent_path() / next).string();
}

FileFacts entryFacts(const struct stat& file, const struct stat& folder, const std::string& name) {
  FileFacts facts;
  fileFacts(file, facts);
  facts.nameKnown = true;
  facts.folderDevice = folder.st_dev;
  facts.folderInode = folder.st_ino;
  facts.finalName = name;
  return facts;
}

bool pathFacts(const std::string& path, FileFacts& facts) {
  std::string file;
  if (!followLinks(path, file)) return false;
  struct stat found {};
  if (::stat(file.c_str(), &found) != 0) {
    if (nothingThere(errno)) return false;
    throw FactsUnknown(std::strerror(errno));
  }
  fileFacts(found, facts);
  nameFacts(file, facts);
  return true;
}

void openFileFacts(int descriptor, FileFacts& facts) {
  struct stat found {};
  if (::fstat(descriptor, &found) != 0) throw FactsUnknown(std::strerror(errno));
  fileFacts(found, facts);
  // The system's record of the name the file was opened under, through
  // whatever link or mount; where it cannot be read, the name counts as
  // unknown, which takesNameOf takes as the same.
  std::string opened;
  if (readLinkText("/proc/self/fd/" + std::to_string(descriptor), opened) == 0 && !opened.empty() &&
      opened[0] == '/') {
    nameFacts(opened, facts);
  }
}

bool takesNameOf(const FileFacts& target, const FileFacts& read) {
  if (target.device != read.device || target.inode != read.inode) return false;
  if (read.names <= 1 || !target.nameKnown || !read.nameKnown) return true;
  return target.folderDevice == read.folderDevice && target.folderInode == read.folderInode &&
         target.finalName == read.finalName;
}

}  // namespace qelclean
