#pragma once
// An append-only log whose prefixes are handed out without copying.
//
// AppendLog<T> keeps its items in chunks of a fixed capacity that never move
// once made. view() returns a LogView<T>: a shared handle on the table of
// chunks and a length, made in constant time whatever the size of the log.
// A view shows exactly the items appended before it was taken; later appends
// write only beyond every view's length (into free places of the last chunk,
// or into a new chunk listed in a new table), so the items a view shows never
// change under it.
//
// Threads: one writer appends and takes views; a view may then be read on any
// thread once it got there through a hand-off that orders memory (a channel,
// a lock), while the writer goes on appending. Copies of a view are cheap.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace kelm::util {

template <typename T>
class AppendLog;

template <typename T>
class LogView {
 public:
  LogView() = default;
  // A view of exactly these items (for tests and fixed data).
  LogView(std::initializer_list<T> items);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // REQUIRES: index < size().
  const T& operator[](std::size_t index) const {
    return (*chunks_)[index / kChunk]->data()[index % kChunk];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    iterator() = default;
    iterator(const LogView* view, std::size_t index) : view_(view), index_(index) {}
    reference operator*() const { return (*view_)[index_]; }
    pointer operator->() const { return &(*view_)[index_]; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const LogView* view_ = nullptr;
    std::size_t index_ = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size_); }

  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const LogView& a, const LogView& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

  // Items per chunk.
  static constexpr std::size_t kChunk = 256;

 private:
  friend class AppendLog<T>;
  using Chunk = std::vector<T>;  // reserved to kChunk at birth: its items never move
  using Table = std::vector<std::shared_ptr<Chunk>>;

  LogView(std::shared_ptr<const Table> chunks, std::size_t size)
      : chunks_(std::move(chunks)), size_(size) {}

  std::shared_ptr<const Table> chunks_;
  std::size_t size_ = 0;
};

template <typename T>
class AppendLog {
 public:
  AppendLog() = default;

  void push_back(T item) {
    if (size_ % View::kChunk == 0) {
      // A new table, so that views taken before keep the one they hold.
      auto table = chunks_ ? std::make_shared<Table>(*chunks_) : std::make_shared<Table>();
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(View::kChunk);
      table->push_back(std::move(chunk));
      chunks_ = std::move(table);
    }
    chunks_->back()->push_back(std::move(item));
    ++size_;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The items appended so far, in constant time.
  LogView<T> view() const { return LogView<T>(chunks_, size_); }

 private:
  using View = LogView<T>;
  using Chunk = typename View::Chunk;
  using Table = typename View::Table;

  std::shared_ptr<Table> chunks_;
  std::size_t size_ = 0;
};

template <typename T>
LogView<T>::LogView(std::initializer_list<T> items) {
  AppendLog<T> log;
  for (const T& item : items) log.push_back(item);
  *this = log.view();
}

}  // namespace kelm::util
