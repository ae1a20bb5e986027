#pragma once

#include <string>

namespace KORVA {
namespace UTILS {

// The text as the library prints it: every control character written as "\x"
// and two lower-case hex digits, so that no byte of a model file or of a
// path the host gave acts on the terminal that shows it. Controls are the C0
// bytes (0x00 to 0x1F), DEL (0x7F) and the C1 controls in their UTF-8 form
// (0xC2 followed by 0x80 to 0x9F, both bytes escaped). Every other byte stays
// as it is: backslashes, valid UTF-8, and bytes of other encodings, a lone
// 0x9B among them.
std::string printableText(const std::string& text);

}  // namespace UTILS
}  // namespace KORVA
