#include "qel_clean/model_files.h"

#include "qel-sdk/control_file.h"
#include "qel-sdk/paths.h"

namespace qelclean {

std::vector<std::string> weightsNamedBy(const std::string& control, const std::string& root) {
  // A control file that the reader refuses registers nothing; the lines
  // read before the refusal are listed all the same.
  ControlEntries entries;
  parseControlFile(entries, control.c_str());
  const std::string rootDir = rootWithSeparator(root.c_str());
  std::vector<std::string> weights;
  for (const auto& [key, value] : entries) {
    if (key == "WEIGHT") weights.push_back(joinPath(value, rootDir));
  }
  return weights;
}

}  // namespace qelclean
