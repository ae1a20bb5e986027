#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "utils/non_copyable.h"

namespace KORVA {
namespace UTILS {

// A model file opened for reading. Only a regular file is accepted, and that
// is checked on the opened file itself: a path checked before the open can
// be swapped for a device (reading /dev/zero never ends) or a pipe in
// between. Reading stops at the size measured at the open, so a file that
// grows while it is read cannot keep the reader going either.
class RegularFile : public NonCopyMovable {
 public:
  enum class Mode { Binary, Text };

  RegularFile() = default;
  ~RegularFile();

  // False, with nothing open, when the path cannot be opened or is no
  // regular file.
  bool open(const std::string& path, Mode mode);
  bool isOpen() const { return file != nullptr; }
  // True when the last open found something at the path that is no regular
  // file (a folder, a device, a pipe): a refusal worth naming, where a
  // missing file is not.
  bool notRegular() const { return foundOther; }

  // The file's size when it was opened.
  uint64_t size() const { return measured; }
  // Bytes of that size not read yet (text mode may read fewer characters
  // than the file has bytes; they count as read once the file is used up).
  uint64_t remaining() const { return left; }

  // Reads up to `bytes` bytes, never beyond the measured size; returns the
  // count read. Fewer means the end, or an error (see failed()).
  size_t read(void* to, size_t bytes);
  // True when the file could not be opened or a read failed before its end.
  bool failed() const;

 private:
  std::FILE* file = nullptr;
  uint64_t measured = 0;
  uint64_t left = 0;
  bool foundOther = false;
};

}  // namespace UTILS
}  // namespace KORVA
