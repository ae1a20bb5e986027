/*
 * Quotes a name for a message: printable UTF-8 characters are copied inside single quotes, each
 * single quote becomes '\'' and every other byte a $'...' escape, with printableCharacter
 * measuring each character and escaped spelling each byte. The escaping flag records whether
 * output is inside $'...', so a run of bad bytes shares one.
 */
#include "quoted_name/quoted_name.h"

#include <cstdio>

namespace qeltools {

namespace {

// The length of the printable UTF-8 character at `at`, or 0 for a byte that
// starts none (a stray or overlong byte, a surrogate, a C1 control).
size_t printableCharacter(const std::string& text, size_t at) {
  // A byte past the end reads as 0, which is no continuation byte, so a cut-off sequence yields 0.
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  if (lead >= 0x20 && lead < 0x7f) return 1;
  size_t length;
  unsigned code;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3f);
  }
  const unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, below 0x800, so it is rejected as overlong.
  if (code < shortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  if (code >= 0x80 && code <= 0x9f) return 0;
  return length;
}

std::string escaped(unsigned char byte) {
  switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: {
      char octal[8];
      // Byte 27 gives \033; eight chars fit backslash, three digits and the terminator.
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      return octal;
    }
  }
}

}  // namespace

std::string quotedName(const std::string& name) {
  std::string quoted = "'";
  bool escaping = false;  // inside $'...'
  for (size_t at = 0; at < name.size();) {
    // Whether inside $'...' or not: close, an escaped quote, open again.
    if (name[at] == '\'') {
      quoted += "'\\''";
      escaping = false;
      ++at;
      continue;
    }
    const size_t length = printableCharacter(name, at);
    if (length == 0) {
      // Closes the plain quotes and opens $', so "a\nb" becomes 'a'$'\n''b'.
      if (!escaping) quoted += "'$'";
      escaping = true;
      quoted += escaped(static_cast<unsigned char>(name[at]));
      ++at;
      continue;
    }
    if (escaping) quoted += "''";
    escaping = false;
    quoted.append(name, at, length);
    at += length;
  }
  return quoted + "'";
}

}  // namespace qeltools
