#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/capture.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

namespace {

using qeltest::Command;
using qeltest::runCommand;
using qeltest::shellQuoted;

const char* const kPrototypes[] = {
    "int   Qel_SDK_GlobalInit(const char* rootDir);",
    "int   Qel_SDK_GlobalDestroy(void);",
    "int   Qel_SDK_SetModel(const char* controlFilePath, const char* modelName);",
    "void* Qel_NC_CreateSession(int inRate, int outRate, int frameDurationMs, const char* modelName);",
    "void* Qel_VAD_CreateSession(int sampleRate, int frameDurationMs, const char* modelName);",
    "int   Qel_NC_CloseSession(void* session);",
    "int   Qel_VAD_CloseSession(void* session);",
    "int   Qel_NC_CleanAmbientNoiseInt16(void* session, const int16_t* in, int inCount, int16_t* out, int outCount);",
    "int   Qel_NC_CleanAmbientNoiseFloat(void* session, const float* in, int inCount, float* out, int outCount);",
};

const std::set<std::string> kExports = {
    "Qel_SDK_GlobalInit",   "Qel_SDK_GlobalDestroy", "Qel_SDK_SetModel",
    "Qel_NC_CreateSession", "Qel_VAD_CreateSession", "Qel_NC_CloseSession",
    "Qel_VAD_CloseSession", "Qel_NC_CleanAmbientNoiseInt16", "Qel_NC_CleanAmbientNoiseFloat",
};

template <typename F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}

}  // namespace

TEST(PublicInterface, SharedLibraryExportsExactlyTheNineFunctions) {
  Command nm = runCommand("nm -D --defined-only " + shellQuoted(QEL_SHARED_LIBRARY));
  ASSERT_EQ(nm.status, 0) << nm.output;
  std::set<std::string> defined;
  std::istringstream lines(nm.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) defined.insert(name);
  }
  EXPECT_EQ(defined, kExports) << nm.output;
}

// The header must serve C hosts too: strict C99, only <stdint.h>, and the
// nine prototypes exactly (a redeclaration with other types does not compile).
TEST(PublicInterface, HeaderIsStrictCWithTheNinePrototypes) {
  const std::string header = std::string(QEL_SOURCE_DIR) + "/src/qel-sdk/qel-sdk.h";
  std::ifstream in(header);
  ASSERT_TRUE(in) << header;
  std::string line;
  std::set<std::string> includes;
  while (std::getline(in, line)) {
    if (line.rfind("#include", 0) == 0) includes.insert(line);
  }
  EXPECT_EQ(includes, std::set<std::string>{"#include <stdint.h>"});

  qeltest::TempDir dir;
  std::string source = "#include \"qel-sdk/qel-sdk.h\"\n";
  for (const char* prototype : kPrototypes) source += std::string(prototype) + "\n";
  qeltest::writeTextFile(dir.file("host.c"), source);
  Command cc = runCommand("cc -std=c99 -pedantic -Wall -Wextra -Wstrict-prototypes -Werror -fsyntax-only -I " +
                          shellQuoted(std::string(QEL_SOURCE_DIR) + "/src") + " " + shellQuoted(dir.file("host.c")));
  EXPECT_EQ(cc.status, 0) << cc.output;
  EXPECT_EQ(cc.output, "");
}

// A host loads the library, starts it and registers a model, then unloads it
// without shutting down: the instance goes silently with the library (the
// sanitizer build reports it as a leak otherwise), and a new load starts with
// no instance.
TEST(PublicInterface, LoadsAndUnloadsWithoutShutDown) {
  using Init = int (*)(const char*);
  using SetModel = int (*)(const char*, const char*);
  using Destroy = int (*)();

  qeltest::TempDir dir;
  qeltest::WeightWriter().addInt("SampleRate", 16000).addString("Version", "0.0.3").write(dir.file("model.bin"));
  qeltest::writeControlFile(dir.file("c.txt"), {"WEIGHT model.bin", "KORVA_A 1"});

  qeltest::OutputCapture capture;
  void* library = ::dlopen(QEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_EQ(symbol<Init>(library, "Qel_SDK_GlobalInit")(dir.path().c_str()), 0);
  EXPECT_EQ(symbol<SetModel>(library, "Qel_SDK_SetModel")("c.txt", "m"), 0);
  EXPECT_EQ(::dlclose(library), 0);
  EXPECT_EQ(::dlopen(QEL_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";

  library = ::dlopen(QEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_EQ(symbol<Init>(library, "Qel_SDK_GlobalInit")(dir.path().c_str()), 0);
  EXPECT_EQ(symbol<Destroy>(library, "Qel_SDK_GlobalDestroy")(), 0);
  EXPECT_EQ(::dlclose(library), 0);

  EXPECT_EQ(capture.out(), "WEIGHT model.bin\nENVIRONMENT KEY-\"KORVA_A\" VALUE-\"1\"\n");
  EXPECT_EQ(capture.err(), "");
}
