#include "qel_clean/model_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "qel-sdk/control_file.h"
#include "qel-sdk/paths.h"

namespace qelclean {

void checkControlFile(const std::string& control) {
  const auto refused = [&](const std::string& reason) {
    return std::runtime_error("cannot read the control file '" + control + "': " + reason);
  };
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  const int fd = ::open(control.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw refused(std::strerror(errno));
  struct stat kind {};
  const bool known = ::fstat(fd, &kind) == 0;
  const int error = errno;
  ::close(fd);
  if (!known) throw refused(std::strerror(error));
  if (S_ISDIR(kind.st_mode)) throw refused("it is a folder");
  if (!S_ISREG(kind.st_mode)) throw refused("it is not a regular file");
}

std::vector<std::string> weightsNamedBy(const std::string& control, const std::string& root) {
  // A control file that the reader refuses registers nothing; the lines
  // read before the refusal are listed all the same.
  ControlEntries entries;
  struct Quiet {
    std::streambuf* const errors = std::cerr.rdbuf(nullptr);
    ~Quiet() { std::cerr.rdbuf(errors); }
  };
  {
    Quiet quiet;
    parseControlFile(entries, control.c_str());
  }
  const std::string rootDir = rootWithSeparator(root.c_str());
  std::vector<std::string> weights;
  for (const auto& [key, value] : entries) {
    if (key == "WEIGHT") weights.push_back(joinPath(value, rootDir));
  }
  return weights;
}

}  // namespace qelclean
