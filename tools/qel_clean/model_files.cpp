/*
 * Confirms that a model file is a regular file that opens for reading, and lists the weight files
 * that a control file's WEIGHT lines name, each path joined to the control file's folder. The
 * control file is read by parseControlFile with std::cerr silenced, and at most one listed file is
 * marked as the one loaded.
 */
#include "qel_clean/model_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "qel-sdk/control_file.h"
#include "qel-sdk/paths.h"

namespace qelclean {

void checkModelFile(const std::string& path, const std::string& what) {
  const auto refused = [&](const std::string& reason) {
    return std::runtime_error("cannot read " + what + ": " + reason);
  };
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw refused(std::strerror(errno));
  struct stat kind {};
  const bool known = ::fstat(fd, &kind) == 0;
  // Saved before close, which may change errno, so that the message gives fstat's failure.
  const int error = errno;
  ::close(fd);
  if (!known) throw refused(std::strerror(error));
  if (S_ISDIR(kind.st_mode)) throw refused("it is a folder");
  if (!S_ISREG(kind.st_mode)) throw refused("it is not a regular file");
}

std::vector<WeightFile> weightsNamedBy(const std::string& control) {
  // A control file that the reader refuses registers nothing; the lines
  // read before the refusal are listed all the same.
  ControlEntries entries;
  struct Quiet {
    std::streambuf* const errors = std::cerr.rdbuf(nullptr);
    // Restoring through rdbuf also clears the bad bit that writes to the null buffer set on
    // std::cerr, and it runs even when parseControlFile throws.
    ~Quiet() { std::cerr.rdbuf(errors); }
  };
  {
    Quiet quiet;
    parseControlFile(entries, control.c_str());
  }
  const std::string folder = rootWithSeparator(std::filesystem::path(control).parent_path().c_str());
  std::vector<WeightFile> weights;
  bool loadedOne = false;
  for (const auto& [key, value] : entries) {
    if (key != "WEIGHT") continue;
    const std::string path = joinPath(value, folder);
    // Only the first path whose base name exceeds kLongestSkippedBaseName is marked: if the first
    // line's base name is too short and the next two are long enough, only the second is marked.
    const bool loaded = !loadedOne && baseName(path.c_str()).size() > kLongestSkippedBaseName;
    loadedOne = loadedOne || loaded;
    weights.push_back({path, loaded});
  }
  return weights;
}

}  // namespace qelclean
