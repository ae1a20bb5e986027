#include "qel_clean/demo_model_place.h"

// Set by the build, for each link of the program.
const char* const qelclean::kDemoModelFolder = QEL_DEMO_MODEL_FOLDER;
