#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <fstream>
#include <set>
#include <string>

#include "support/capture.h"
#include "support/command.h"
#include "support/symbols.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

namespace {

#ifndef _WIN32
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

#endif

// Loading and unloading the library as a host does.
#ifdef _WIN32
using Library = HMODULE;
Library load(const char* path) { return ::LoadLibraryA(path); }
bool unload(Library library) { return ::FreeLibrary(library) != 0; }
bool stillLoaded() { return ::GetModuleHandleA("qel-sdk.dll") != nullptr; }
std::string loadError() { return "error " + std::to_string(::GetLastError()); }
template <typename F>
F symbol(Library library, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}
#else
using Library = void*;
Library load(const char* path) { return ::dlopen(path, RTLD_NOW | RTLD_LOCAL); }
bool unload(Library library) { return ::dlclose(library) == 0; }
bool stillLoaded() { return ::dlopen(QEL_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD) != nullptr; }
std::string loadError() { return ::dlerror(); }
template <typename F>
F symbol(Library library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}
#endif

}  // namespace

// Both need tools of the build machine. On Windows the build checks the
// DLL's export and import tables with objdump instead.
#ifndef _WIN32

TEST(PublicInterface, SharedLibraryExportsExactlyTheNineFunctions) {
  Command nm = runCommand("nm -D --defined-only " + shellQuoted(QEL_SHARED_LIBRARY));
  ASSERT_EQ(nm.status, 0) << nm.output;
  EXPECT_EQ(qeltest::symbolNames(nm.output), kExports) << nm.output;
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

#endif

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
  Library library = load(QEL_SHARED_LIBRARY);
  ASSERT_NE(library, nullptr) << loadError();
  EXPECT_EQ(symbol<Init>(library, "Qel_SDK_GlobalInit")(dir.path().c_str()), 0);
  EXPECT_EQ(symbol<SetModel>(library, "Qel_SDK_SetModel")("c.txt", "m"), 0);
  EXPECT_TRUE(unload(library));
  EXPECT_FALSE(stillLoaded()) << "the library stayed loaded";

  library = load(QEL_SHARED_LIBRARY);
  ASSERT_NE(library, nullptr) << loadError();
  EXPECT_EQ(symbol<Init>(library, "Qel_SDK_GlobalInit")(dir.path().c_str()), 0);
  EXPECT_EQ(symbol<Destroy>(library, "Qel_SDK_GlobalDestroy")(), 0);
  EXPECT_TRUE(unload(library));

  EXPECT_EQ(capture.out(), "WEIGHT model.bin\nENVIRONMENT KEY-\"KORVA_A\" VALUE-\"1\"\n");
  EXPECT_EQ(capture.err(), "");
}
