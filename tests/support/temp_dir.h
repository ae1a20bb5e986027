#pragma once

#include <string>

namespace qeltest {

// The separator of this platform's paths, as the library reads them.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The path with every "/" replaced by this platform's separator.
std::string nativePath(std::string path);

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return folder; }
  // The path as the library keeps a root directory: with a separator at the end.
  std::string asRoot() const { return folder + kSeparator; }
  // asRoot() + name, written with this platform's separator.
  std::string file(const std::string& name) const;

 private:
  std::string folder;
};

}  // namespace qeltest
