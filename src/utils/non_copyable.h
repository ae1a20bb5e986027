#pragma once

namespace KORVA {
namespace UTILS {

// Empty bases that forbid copying and moving of the library's long-lived
// objects (cleaners, transforms, stores, sessions).
class NonCopyable {
 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
};

class NonMovable {
 public:
  NonMovable(NonMovable&&) = delete;
  NonMovable& operator=(NonMovable&&) = delete;

 protected:
  NonMovable() = default;
  ~NonMovable() = default;
};

class NonCopyMovable : public NonCopyable, public NonMovable {
 protected:
  NonCopyMovable() = default;
  ~NonCopyMovable() = default;
};

}  // namespace UTILS
}  // namespace KORVA
