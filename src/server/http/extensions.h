// Values attached to one request by the layers it passes (a loaded record, a
// shared service handle), one per type. Not thread-safe; owned by the request.
#pragma once

#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

namespace zq::server::http {

class Extensions {
 public:
  // Replaces a value of the same type.
  template <class T>
  void insert(T value) {
    auto p = std::make_shared<T>(std::move(value));
    for (auto& [type, v] : items_)
      if (type == typeid(T)) {
        v = std::move(p);
        return;
      }
    items_.emplace_back(typeid(T), std::move(p));
  }

  template <class T>
  const T* get() const {
    for (const auto& [type, v] : items_)
      if (type == typeid(T)) return static_cast<const T*>(v.get());
    return nullptr;
  }

  // Moves the value out; the slot is removed.
  template <class T>
  std::optional<T> take() {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (it->first == typeid(T)) {
        std::optional<T> out(std::move(*static_cast<T*>(it->second.get())));
        items_.erase(it);
        return out;
      }
    return std::nullopt;
  }

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> items_;
};

}  // namespace zq::server::http
