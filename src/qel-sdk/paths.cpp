#include "qel-sdk/paths.h"

namespace {

bool isAbsolute(const std::string& path, PathStyle style) {
  if (style == PathStyle::Posix) return !path.empty() && path[0] == '/';
  // Any first character counts as a drive letter; "X:" alone or "X:/" is
  // relative.
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

}  // namespace

char pathSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

std::string rootWithSeparator(const char* rootDir, PathStyle style) {
  std::string root = rootDir ? rootDir : "";
  if (!root.empty() && root.back() != pathSeparator(style)) root += pathSeparator(style);
  return root;
}

std::string joinPath(const std::string& path, const std::string& root, PathStyle style) {
  return isAbsolute(path, style) ? path : root + path;
}

std::string baseName(const char* path, PathStyle style) {
  const std::string whole = path ? path : "";
  const size_t separator = whole.rfind(pathSeparator(style));
  const size_t dot = whole.rfind('.');
  const size_t begin = separator == std::string::npos ? 0 : separator + 1;
  // A dot inside a directory name (before the last separator) is no extension.
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return whole.substr(begin);
  return whole.substr(begin, dot - begin);
}
