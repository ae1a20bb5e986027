#include "qel_clean/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qelclean {

namespace {

namespace fs = std::filesystem;

// The text of a symbolic link; empty when `path` is none.
std::string linkText(const std::string& path) {
  // Grown as needed: the size a link reports may be short (those of /proc
  // report 64).
  for (size_t room = 256; room <= 1u << 20; room *= 2) {
    std::vector<char> text(room);
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length <= 0) return "";
    if (static_cast<size_t>(length) < text.size()) return std::string(text.data(), static_cast<size_t>(length));
  }
  return "";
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
// as opening it would: the file itself, or the name a new file would take
// when the last link dangles. Throws std::runtime_error on a loop of links.
std::string followLinks(const std::string& path) {
  std::string at = path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    const std::string text = linkText(at);
    if (text.empty()) return at;
    at = linkTarget(at, text);
  }
  throw std::runtime_error("too many levels of symbolic links");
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
  try {
    file = followLinks(path);
  } catch (const std::runtime_error&) {
    return false;  // a loop of links leads to no file
  }
  struct stat found {};
  if (::stat(file.c_str(), &found) != 0) return false;
  fileFacts(found, facts);
  nameFacts(file, facts);
  return true;
}

bool openFileFacts(int descriptor, FileFacts& facts) {
  struct stat found {};
  if (::fstat(descriptor, &found) != 0) return false;
  fileFacts(found, facts);
  // The system's record of the name the file was opened under, through
  // whatever link or mount.
  const std::string opened = linkText("/proc/self/fd/" + std::to_string(descriptor));
  if (!opened.empty() && opened[0] == '/') nameFacts(opened, facts);
  return true;
}

bool takesNameOf(const FileFacts& target, const FileFacts& read) {
  if (target.device != read.device || target.inode != read.inode) return false;
  if (read.names <= 1 || !target.nameKnown || !read.nameKnown) return true;
  return target.folderDevice == read.folderDevice && target.folderInode == read.folderInode &&
         target.finalName == read.finalName;
}

}  // namespace qelclean
