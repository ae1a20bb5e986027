#include "qel_clean/model_files.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace qelclean {

std::filesystem::path weightNamedBy(const std::filesystem::path& control) {
  std::ifstream file(control);
  std::string line;
  while (std::getline(file, line)) {
    // As the library reads it: a key, white space, and the rest of the line
    // as the value; lines that begin with '#' are comments.
    std::istringstream words(line);
    std::string key;
    if (line.empty() || line[0] == '#' || !(words >> key) || key != "WEIGHT") continue;
    std::string value;
    std::getline(words >> std::ws, value);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    if (value.empty()) continue;
    const std::filesystem::path weight(value);
    return weight.is_absolute() ? weight : control.parent_path() / weight;
  }
  return {};
}

}  // namespace qelclean
