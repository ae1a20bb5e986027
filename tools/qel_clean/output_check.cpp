#include "qel_clean/output_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "qel_clean/file_names.h"

namespace qelclean {

namespace {

std::string inQuotes(const std::string& path) { return "'" + path + "'"; }

}  // namespace

std::runtime_error cannotWrite(const std::string& output, const std::string& reason) {
  return std::runtime_error("cannot write " + inQuotes(output) + ": " + reason);
}

std::string checkOutput(const std::string& output, const std::vector<ReadFile>& read) {
  std::string written;
  try {
    written = followLinks(output);
  } catch (const std::runtime_error& e) {
    throw cannotWrite(output, e.what());
  }
  FileFacts target;
  // A name that leads to nothing yet is free.
  if (!pathFacts(written, target)) return written;
  if (S_ISDIR(target.type)) throw cannotWrite(output, "it is a folder; give the output file's name");
  if (!S_ISREG(target.type)) throw cannotWrite(output, "it is not a regular file");
  for (const ReadFile& file : read) {
    FileFacts facts;
    const bool known = file.descriptor >= 0 ? openFileFacts(file.descriptor, facts) : pathFacts(file.path, facts);
    if (known && takesNameOf(target, facts)) {
      throw cannotWrite(output, "it is " + file.role + " " + inQuotes(file.path) + ", which qel-clean never replaces");
    }
  }
  // As a program writing the file in place would find it: root may write a
  // file of mode 0444, its owner may not.
  if (::faccessat(AT_FDCWD, written.c_str(), W_OK, AT_EACCESS) != 0) {
    throw cannotWrite(output, errno == EACCES ? "it is read-only" : std::strerror(errno));
  }
  return written;
}

}  // namespace qelclean
