#include "utils/regular_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace KORVA {
namespace UTILS {

namespace {

#ifdef _WIN32
// Opens the path and measures it; null when it is no regular file (then
// `other` tells whether something else is there). The 64-bit stat, so that
// a file over 2 GiB is measured right on 32 bits.
std::FILE* openRegular(const std::string& path, RegularFile::Mode mode, uint64_t& size, bool& other) {
  struct _stati64 info {};
  std::FILE* file = std::fopen(path.c_str(), mode == RegularFile::Mode::Text ? "r" : "rb");
  if (file == nullptr) {
    // The C run-time opens no folder: ask the path what it is.
    other = ::_stati64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG;
    return nullptr;
  }
  if (::_fstati64(::_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    other = true;
    std::fclose(file);
    return nullptr;
  }
  size = static_cast<uint64_t>(info.st_size);
  return file;
}
#else
// Without O_NONBLOCK, opening a pipe that no one writes to would wait for a
// writer for ever; it has no effect on the regular files that get through.
// Text and binary mode are the same here.
std::FILE* openRegular(const std::string& path, RegularFile::Mode, uint64_t& size, bool& other) {
  int flags = O_RDONLY | O_NONBLOCK;
#ifdef O_CLOEXEC
  flags |= O_CLOEXEC;
#endif
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    other = true;
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  size = static_cast<uint64_t>(info.st_size);
  return file;
}
#endif

}  // namespace

RegularFile::~RegularFile() {
  if (file != nullptr) std::fclose(file);
}

bool RegularFile::open(const std::string& path, Mode mode) {
  if (file != nullptr) std::fclose(file);
  measured = 0;
  foundOther = false;
  file = openRegular(path, mode, measured, foundOther);
  left = measured;
  return file != nullptr;
}

size_t RegularFile::read(void* to, size_t bytes) {
  if (file == nullptr) return 0;
  if (bytes > left) bytes = static_cast<size_t>(left);
  const size_t got = bytes == 0 ? 0 : std::fread(to, 1, bytes, file);
  // A short read in text mode is the end of the file (line ends took fewer
  // characters than bytes), so nothing more is to be had.
  left = got < bytes ? 0 : left - got;
  return got;
}

bool RegularFile::failed() const { return file == nullptr || std::ferror(file) != 0; }

}  // namespace UTILS
}  // namespace KORVA
