#pragma once

#include <stdexcept>
#include <string>

namespace qelclean {

// The folder and the name in it that OUT.wav's result takes. OUT.wav's
// symbolic links are followed as opening it would follow them, each from
// its own folder's descriptor, so that the folder held is the one checked.
// In a shared folder (sticky and writable by all, as /tmp) a link is
// followed only when it is the user's own or the folder owner's (see
// sharedFolderAllows): qel-clean follows the links of OUT.wav itself, so
// the system's rule would never apply to them otherwise.
class OutputPlace {
 public:
  // Throws std::runtime_error (one line naming `output`, see cannotWrite)
  // when a folder on the way cannot be opened, a link is refused, or the
  // links loop.
  explicit OutputPlace(const std::string& output);
  ~OutputPlace();
  OutputPlace(OutputPlace&& other) noexcept;
  OutputPlace& operator=(OutputPlace&&) = delete;
  OutputPlace(const OutputPlace&) = delete;
  OutputPlace& operator=(const OutputPlace&) = delete;

  // The folder, open while this lives.
  int folder() const { return folderFd; }
  // The final name in the folder.
  const std::string& name() const { return finalName; }
  // The path that the links led to, for messages: OUT.wav itself when it
  // is no link.
  const std::string& path() const { return followed; }

 private:
  int folderFd = -1;
  std::string finalName;
  std::string followed;
};

}  // namespace qelclean
