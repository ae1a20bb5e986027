/*
 * Creates a randomly named scratch directory under the system temporary folder and removes it,
 * with its contents, on destruction. file and asRoot build paths inside it with the platform
 * separator.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace qeltest {

std::string nativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', kSeparator);
  return path;
}

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937 random(seed());
  // Up to 100 random names are tried before giving up with an exception.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("qeltest-" + std::to_string(random()));
    // False when the name is taken; an error throws.
    if (std::filesystem::create_directory(candidate)) {
      folder = candidate.string();
      return;
    }
  }
  throw std::runtime_error("no free temporary directory name");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error-code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(folder, ignored);
}

std::string TempDir::file(const std::string& name) const { return asRoot() + nativePath(name); }

}  // namespace qeltest
