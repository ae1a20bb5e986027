/*
 * Checks the text of KORVA_Exception. Both the string and char-pointer constructors compose file,
 * line, function and message in one fixed format. KORVA_THROW_AT fills the file and function from
 * the throw site.
 */
#include <gtest/gtest.h>

#include <string>

#include "utils/korva_exception.h"

using KORVA::UTILS::KORVA_Exception;

TEST(KorvaException, ComposesTheText) {
  struct Case {
    std::string message;
    int line;
    std::string expected;
  };
  const Case cases[] = {
      {"Weight not found ", 97, "KORVA_Exeption in file src/x Line 97 Function create\n messege Weight not found "},
      {"", 1, "KORVA_Exeption in file src/x Line 1 Function create\n messege "},
      {"m", -12, "KORVA_Exeption in file src/x Line -12 Function create\n messege m"},
      {"m", 123456, "KORVA_Exeption in file src/x Line 123456 Function create\n messege m"},
  };
  for (const Case& c : cases) {
    KORVA_Exception fromString(c.message, "src/x", c.line, "create");
    KORVA_Exception fromChars(c.message.c_str(), "src/x", c.line, "create");
    EXPECT_EQ(fromString.what(), c.expected);
    EXPECT_EQ(fromChars.what(), c.expected);
  }
}

TEST(KorvaException, ThrowMacroNamesTheSite) {
  try {
    // The macro takes only the message and line; the file is this source path and the function is
    // the test body's.
    KORVA_THROW_AT("msg", 42);
    FAIL();
  } catch (const KORVA_Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "KORVA_Exeption in file tests/test_exception.cpp Line 42 Function TestBody\n messege msg");
  }
}
