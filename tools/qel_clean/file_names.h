#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace qelclean {

// As many symbolic links as the system follows in one open.
constexpr int kMostLinks = 40;

// Where a symbolic link at `link` leads, its text being `text`: the text
// itself when absolute, or when the link's path has no folder part; else
// the text taken from the link's folder.
std::string linkTarget(const std::string& link, const std::string& text);

// A file as the file system knows it: which file it is (device and inode)
// and how many names it has, and under which name it was found (its
// folder's device and inode, and its final name). Spellings, symbolic links
// and mounts of one folder all give the same folder.
struct FileFacts {
  mode_t type = 0;  // the stat mode's file type bits
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t names = 0;
  bool nameKnown = false;
  dev_t folderDevice = 0;
  ino_t folderInode = 0;
  std::string finalName;
};

// Facts that cannot be read; what() is the system's reason.
struct FactsUnknown : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The facts of what `path` leads to (links followed); false when nothing
// is there (no such file, a loop of links, a name that no file can have).
// Throws FactsUnknown when the system cannot tell (a failing disk, a
// folder that may not be searched).
bool pathFacts(const std::string& path, FileFacts& facts);

// The facts of `file`, found under `name` in `folder`.
FileFacts entryFacts(const struct stat& file, const struct stat& folder, const std::string& name);

// The facts of an open file: the file itself, and the name it was opened
// under when the system still knows it. Throws FactsUnknown when the file's
// own facts cannot be read.
void openFileFacts(int descriptor, FileFacts& facts);

// Whether a file moved onto `target`'s name takes the file `read` away from
// the name it was read under: the same file, and either the same name (an
// unknown name counts as the same) or a file of one name, which any name of
// it is, whatever its spelling (a file system that folds case has names that
// differ in text only).
bool takesNameOf(const FileFacts& target, const FileFacts& read);

}  // namespace qelclean
