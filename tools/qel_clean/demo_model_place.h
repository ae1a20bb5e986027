#pragma once

namespace qelclean {

// The folder of the demo model, from the program's own folder: beside it in
// the build folder, the prefix's share/qel-sdk once installed. Each link of
// qel-clean has its own, so that neither looks outside its own tree.
extern const char* const kDemoModelFolder;

}  // namespace qelclean
