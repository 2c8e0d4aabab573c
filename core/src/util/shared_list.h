#pragma once
// SharedList<T>: an immutable list behind a shared handle. Copies share the
// items, so a value that is copied often (a published snapshot) and changes
// rarely costs one reference count per copy instead of a copy of every item.
// Read-only from any thread; a new list replaces the handle whole.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace kelm::util {

template <typename T>
class SharedList {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  SharedList() = default;
  // Implicit, so a list is given like a vector.
  SharedList(std::vector<T> items)
      : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

  const std::vector<T>& items() const { return items_ ? *items_ : empty_items(); }
  std::size_t size() const { return items().size(); }
  bool empty() const { return items().empty(); }
  // REQUIRES: index < size().
  const T& operator[](std::size_t index) const { return items()[index]; }
  const T& front() const { return items().front(); }
  const T& back() const { return items().back(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }

  bool operator==(const SharedList& other) const {
    return items_ == other.items_ || items() == other.items();
  }

 private:
  static const std::vector<T>& empty_items() {
    static const std::vector<T> none;
    return none;
  }

  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace kelm::util
