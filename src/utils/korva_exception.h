#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace KORVA {
namespace UTILS {

// The library's own exception. Its text names the throw site (source file,
// line, function) followed by the message; exports write it to stderr.
class KORVA_Exception : public std::exception {
 public:
  KORVA_Exception(const char* message, const char* file, int32_t line, const char* function);
  KORVA_Exception(const std::string& message, const char* file, int32_t line, const char* function);
  KORVA_Exception(const KORVA_Exception& other) = default;
  ~KORVA_Exception() override = default;

  const char* what() const noexcept override { return message.c_str(); }

 private:
  void compose();

  std::string message;
  std::string file;
  std::string function;
  int32_t line;
};

}  // namespace UTILS
}  // namespace KORVA

// Throws a KORVA_Exception from the current source file and function. The
// line is passed explicitly where the throw site has a documented line
// number that hosts see in the text.
#define KORVA_THROW_AT(message, line) \
  throw ::KORVA::UTILS::KORVA_Exception((message), __FILE__, (line), __func__)
#define KORVA_THROW(message) KORVA_THROW_AT(message, __LINE__)
