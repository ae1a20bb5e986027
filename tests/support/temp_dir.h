#pragma once

#include <string>

namespace qeltest {

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return root; }
  // root + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string root;
};

}  // namespace qeltest
