#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace qeltest {

namespace {

int tempFile() {
  char pattern[] = "/tmp/qelcapture-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(pattern);
  return fd;
}

std::string readAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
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
}

OutputCapture::~OutputCapture() { stop(); }

void OutputCapture::stop() {
  if (stopped) return;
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
