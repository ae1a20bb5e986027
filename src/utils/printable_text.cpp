#include "utils/printable_text.h"

namespace KORVA {
namespace UTILS {

namespace {

bool isC0OrDel(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The second byte of a C1 control's UTF-8 form, after 0xC2.
bool isC1Tail(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

void appendEscape(std::string& to, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  to += "\\x";
  to += digits[byte >> 4];
  to += digits[byte & 0xF];
}

}  // namespace

std::string printableText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // At the end text[i + 1] is the string's closing '\0', no C1 tail.
    if (byte == 0xC2 && isC1Tail(static_cast<unsigned char>(text[i + 1]))) {
      appendEscape(shown, byte);
      appendEscape(shown, static_cast<unsigned char>(text[++i]));
    } else if (isC0OrDel(byte)) {
      appendEscape(shown, byte);
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace UTILS
}  // namespace KORVA
