/*
 * Points descriptors 1 and 2 at two nameless temporary files from construction until stop, then
 * restores the saved descriptors and reads each file back into a string. Both C++ and C streams
 * are flushed before redirecting and before restoring, so earlier text stays out and buffered text
 * gets in. stop runs once, from the destructor, out or err, so reading either text also ends the
 * capture.
 */
#include "support/capture.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace qeltest {

namespace {

// A file that goes when its last descriptor is closed.
int tempFile() {
#ifdef _WIN32
  // Windows cannot remove an open file; it removes a temporary one on close.
  // Binary, so that the captured text keeps its bare line ends.
  std::random_device seed;
  // Each attempt tries a fresh random name; _O_EXCL makes a taken name fail, and after 100
  // failures it throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("qelcapture-" + std::to_string(seed()))).string();
    int fd = ::_open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return fd;
  }
  throw std::runtime_error("cannot create a capture file");
#else
  char pattern[] = "/tmp/qelcapture-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(pattern);
  // The name is already unlinked, so the file lives only through its descriptors.
  return fd;
#endif
}

std::string readAll(int fd) {
  // Rewinds first, since writing left the position at the end; stops at end of file or on error.
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  long got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

void flushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

OutputCapture::OutputCapture() {
  flushAll();
  fileOut = tempFile();
  fileErr = tempFile();
  savedOut = ::dup(1);
  savedErr = ::dup(2);
  ::dup2(fileOut, 1);
  ::dup2(fileErr, 2);
#ifdef _WIN32
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
#endif
}

OutputCapture::~OutputCapture() { stop(); }

void OutputCapture::stop() {
  if (stopped) return;
  // Set before any work, so later calls return at once.
  stopped = true;
  flushAll();
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  ::close(savedOut);
  ::close(savedErr);
  outText = readAll(fileOut);
  errText = readAll(fileErr);
  ::close(fileOut);
  ::close(fileErr);
}

const std::string& OutputCapture::out() {
  stop();
  return outText;
}

const std::string& OutputCapture::err() {
  stop();
  return errText;
}

}  // namespace qeltest
