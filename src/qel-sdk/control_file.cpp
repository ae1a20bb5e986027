/*
 * Turns a control file into ordered key-value entries. The file is opened as text, refused above
 * the byte limit, read into one string and cut at each newline. Empty lines, lines starting with
 * '#' and lines holding only white space are skipped. Every other line must split into a key and a
 * value, or the whole parse fails. The entry limit is checked before each push.
 */
#include "qel-sdk/control_file.h"

#include <iostream>

#include "utils/printable_text.h"
#include "utils/regular_file.h"

using KORVA::UTILS::printableText;

namespace {

// The C locale's white space, whatever locale the host has set; bytes of 128
// and above never count.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Only a '#' in the very first column marks a comment: "  # note" is not skipped and splits into
// key "#" and value "note".
bool isSkipped(const std::string& line) {
  if (line.empty() || line[0] == '#') return true;
  for (char c : line) {
    if (!isWhite(c)) return false;
  }
  return true;
}

}  // namespace

std::pair<std::string, std::string> splitControlLine(const std::string& line) {
  const size_t size = line.size();
  size_t keyBegin = 0;
  while (keyBegin < size && isWhite(line[keyBegin])) ++keyBegin;
  size_t keyEnd = keyBegin;
  while (keyEnd < size && !isWhite(line[keyEnd])) ++keyEnd;
  size_t valueBegin = keyEnd;
  while (valueBegin < size && isWhite(line[valueBegin])) ++valueBegin;
  size_t valueEnd = size;
  while (valueEnd > valueBegin && isWhite(line[valueEnd - 1])) --valueEnd;
  if (keyEnd == keyBegin || valueEnd == valueBegin) return {};
  return {line.substr(keyBegin, keyEnd - keyBegin), line.substr(valueBegin, valueEnd - valueBegin)};
}

bool parseControlFile(ControlEntries& entries, const char* path) {
  KORVA::UTILS::RegularFile file;
  if (path == nullptr) return false;
  if (!file.open(path, KORVA::UTILS::RegularFile::Mode::Text)) {
    if (file.notRegular()) {
      std::cerr << "the control file " << printableText(path) << " is not a regular file" << std::endl;
    }
    return false;
  }
  if (file.size() > kMaxControlFileBytes) {
    std::cerr << "the control file " << printableText(path) << " takes " << file.size() << " bytes, more than the "
              << kMaxControlFileBytes << " bytes (1 MiB) one control file may take" << std::endl;
    return false;
  }
  // At most the size measured at the open, even if the file grows meanwhile.
  std::string text(static_cast<size_t>(file.size()), '\0');
  // Shrinks the string to the bytes actually read, in case the file got shorter after its size was
  // taken.
  text.resize(file.read(text.data(), text.size()));
  if (file.failed()) return false;

  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (isSkipped(line)) continue;
    std::pair<std::string, std::string> entry = splitControlLine(line);
    if (entry.first.empty() || entry.second.empty()) return false;
    if (entries.size() == kMaxControlEntries) {
      std::cerr << "the control file " << printableText(path) << " holds more than "
                << kMaxControlEntries << " entries, the most one control file may hold" << std::endl;
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}
