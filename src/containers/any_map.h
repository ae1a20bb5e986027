#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "utils/non_copyable.h"

namespace KORVA {
namespace CONTAINERS {

// Type-erased holder base; the holder's dynamic type is the stored type.
class MapObject {
 public:
  virtual ~MapObject() = default;
};

template <typename T>
class Any : public MapObject {
 public:
  explicit Any(T&& v) : value(std::make_shared<T>(std::move(v))) {}

  std::shared_ptr<T> value;
};

// Named values of any of the stored types, shared with whoever looks them up.
class AnyMap : public UTILS::NonCopyMovable {
 public:
  // The stored value when the name holds exactly a T; empty otherwise.
  template <typename T>
  std::shared_ptr<T> get(const std::string& name) const {
    auto it = entries.find(name);
    if (it == entries.end()) return {};
    auto* holder = dynamic_cast<Any<T>*>(it->second.get());
    if (holder == nullptr) return {};
    return holder->value;
  }

  // Stores the value under a new name and returns it. A present name is left
  // alone (or, with overwrite, replaced whatever its type); both cases return
  // empty, which callers read as "the name already existed".
  template <typename T>
  std::shared_ptr<T> add(const std::string& name, T&& value, bool overwrite = false) {
    static_assert(!std::is_lvalue_reference<T>::value, "AnyMap::add takes the value over: pass a temporary");
    auto it = entries.find(name);
    if (it != entries.end()) {
      if (overwrite) it->second = std::make_shared<Any<T>>(std::move(value));
      return {};
    }
    auto holder = std::make_shared<Any<T>>(std::move(value));
    std::shared_ptr<T> stored = holder->value;
    entries.emplace(name, std::move(holder));
    return stored;
  }

  bool empty() const { return entries.empty(); }
  size_t size() const { return entries.size(); }
  void clear() { entries.clear(); }

 private:
  std::map<std::string, std::shared_ptr<MapObject>> entries;
};

}  // namespace CONTAINERS
}  // namespace KORVA
