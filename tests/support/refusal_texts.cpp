/*
 * Builds the exact refusal texts that registration writes to standard error, so that a test can
 * compare captured output with them word for word. Each function only pastes the path, and the
 * byte count where one is given, into fixed wording that ends in a line end. The limits named in
 * the wording are plain text here and are checked against nothing.
 */
#include "support/refusal_texts.h"

namespace qeltest {

std::string tooManyRecords(const std::string& path) {
  return "the weight file " + path + " holds more than 65536 records, the most one weight file may hold\n";
}

std::string tooManyListElements(const std::string& path) {
  return "the weight file " + path +
         " holds more than 65536 list elements, the most the lists of one weight file may hold together\n";
}

// The byte count is printed in decimal by std::to_string, so a test passes the same size the
// library reports.
std::string weightTooLarge(const std::string& path, uint64_t bytes) {
  return "the weight file " + path + " takes " + std::to_string(bytes) +
         " bytes, more than the 67108864 bytes (64 MiB) one weight file may take\n";
}

std::string tooManyEntries(const std::string& path) {
  return "the control file " + path + " holds more than 4096 entries, the most one control file may hold\n";
}

std::string controlTooLarge(const std::string& path, uint64_t bytes) {
  return "the control file " + path + " takes " + std::to_string(bytes) +
         " bytes, more than the 1048576 bytes (1 MiB) one control file may take\n";
}

std::string notRegular(const std::string& kind, const std::string& path) {
  return "the " + kind + " file " + path + " is not a regular file\n";
}

}  // namespace qeltest
