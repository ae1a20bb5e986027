#pragma once

#include <string>

// How file paths are read. Windows: backslash separator, "X:\..." is
// absolute. Posix: slash separator, a leading slash is absolute. Both are
// always compiled so that either can be checked on any build machine.
enum class PathStyle { Windows, Posix };

#ifdef _WIN32
constexpr PathStyle nativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle nativePathStyle = PathStyle::Posix;
#endif

char pathSeparator(PathStyle style);

// The root directory as the instance keeps it: a null root counts as empty;
// a non-empty root that does not end in the separator gets one. Nothing else
// is normalised.
std::string rootWithSeparator(const char* rootDir, PathStyle style = nativePathStyle);

// An absolute path unchanged; any other path appended to the root.
std::string joinPath(const std::string& path, const std::string& root, PathStyle style = nativePathStyle);

// The text between the last separator and the last dot of the whole path
// (see the .cpp for the cases); it names a weight file in the weight index.
std::string baseName(const char* path, PathStyle style = nativePathStyle);

// A WEIGHT line whose file's base name is no longer than this is skipped.
constexpr size_t kLongestSkippedBaseName = 4;
