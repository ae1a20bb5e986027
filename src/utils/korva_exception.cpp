#include "utils/korva_exception.h"

#include <locale>
#include <sstream>

namespace KORVA {
namespace UTILS {

KORVA_Exception::KORVA_Exception(const char* message, const char* file, int32_t line,
                                 const char* function)
    : message(message ? message : ""), file(file ? file : ""), function(function ? function : ""), line(line) {
  compose();
}

KORVA_Exception::KORVA_Exception(const std::string& message, const char* file, int32_t line,
                                 const char* function)
    : message(message), file(file ? file : ""), function(function ? function : ""), line(line) {
  compose();
}

void KORVA_Exception::compose() {
  // The misspellings are part of the texts that hosts already parse.
  std::ostringstream text;
  text.imbue(std::locale::classic());  // no digit grouping, whatever the host set
  text << "KORVA_Exeption in file " << file << " Line " << line << " Function " << function
       << "\n messege " << message;
  message = text.str();
}

}  // namespace UTILS
}  // namespace KORVA
