/*
 * Checks that printableText turns each C0 control byte and DEL into a lowercase \xNN escape, and a
 * C1 control only in its UTF-8 form, where 0xC2 is followed by 0x80 to 0x9F and both bytes are
 * escaped. All other bytes pass through unchanged, including lone high bytes and other UTF-8
 * sequences.
 */
#include <gtest/gtest.h>

#include <string>

#include "utils/printable_text.h"

using KORVA::UTILS::printableText;

namespace {

struct TextCase {
  const char* label;
  std::string text;
  std::string shown;
};

// Builds the expected escape from the byte's high and low nibbles; for example, 0x1B gives "\x1b".
std::string hexEscape(unsigned byte) {
  static const char digits[] = "0123456789abcdef";
  return std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
}

}  // namespace

TEST(PrintableText, ControlsAreEscapedAndEverythingElseKept) {
  const TextCase cases[] = {
      {"empty", "", ""},
      {"printable ASCII", " !~AZaz09#\"", " !~AZaz09#\""},
      {"a Windows path", "C:\\models\\nc.bin", "C:\\models\\nc.bin"},
      {"an escape written out stays text", "\\x1b", "\\x1b"},
      {"clearing the screen", "KORVA_X\x1b[2J", "KORVA_X\\x1b[2J"},
      {"setting the title", "\x1b]0;owned\a", "\\x1b]0;owned\\x07"},
      {"line ends and tabs", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
      {"a NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"the C1 CSI in UTF-8", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
      {"U+00A0 is no control", "\xc2\xa0", "\xc2\xa0"},
      {"e acute", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"continuation bytes of longer sequences", "\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a lone 0x9B", "\x9b" "2J", "\x9b" "2J"},
      {"0xC2 at the end", "a\xc2", "a\xc2"},
      {"0xC2 before a C0 byte", "\xc2\x1b", "\xc2\\x1b"},
      {"0xC2 before DEL", "\xc2\x7f", "\xc2\\x7f"},
      {"0xC2 twice, then a C1 tail", "\xc2\xc2\x85", "\xc2\\xc2\\x85"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.label;
}

// Every single byte, and every byte after 0xC2: exactly the controls change.
TEST(PrintableText, EachByteAndEachC2Pair) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    // It is built with a count so that byte 0 makes a one-byte string rather than an empty one.
    const std::string alone(1, static_cast<char>(byte));
    const bool control = byte < 0x20 || byte == 0x7F;
    EXPECT_EQ(printableText(alone), control ? hexEscape(byte) : alone) << "byte " << byte;

    const std::string pair = "\xc2" + alone;
    std::string shown = pair;
    // After 0xC2, bytes 0x80 to 0x9F form a C1 control and both bytes are escaped. When a C0
    // control or DEL follows instead, only that byte is escaped and 0xC2 stays.
    if (byte >= 0x80 && byte <= 0x9F) {
      shown = hexEscape(0xC2) + hexEscape(byte);
    } else if (control) {
      shown = "\xc2" + hexEscape(byte);
    }
    EXPECT_EQ(printableText(pair), shown) << "0xC2 then byte " << byte;
  }
}
