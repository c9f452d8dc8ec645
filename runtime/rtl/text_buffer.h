// rt::TextBuffer: reusable output space for the runtime's text formatting on hot paths
// (rt::StrInto, rt::TransformInto).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Holds the text of the last formatting call written into it. Text of up to kInline bytes lives
// inside the object, so formatting short text never allocates; longer text goes to a heap block
// that is kept for later calls. Keep one buffer per loop and reuse it.
// A view of the text is valid until the next call that writes into the buffer.
class TextBuffer {
 public:
  static constexpr std::size_t kInline = 112;

  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Room for n bytes, with the size set to n. Earlier contents are not kept. The pointer is
  // valid until the next Resize.
  char* Resize(std::size_t n) {
    if (n > capacity_) Grow(n);
    size_ = n;
    return data();
  }
  // REQUIRES: n <= size().
  void Truncate(std::size_t n) noexcept { size_ = n; }

  char* data() noexcept { return heap_ ? heap_.get() : inline_; }
  std::size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return {heap_ ? heap_.get() : inline_, size_}; }

 private:
  void Grow(std::size_t n) {
    heap_ = std::make_unique_for_overwrite<char[]>(n);
    capacity_ = n;
  }

  char inline_[kInline];
  std::unique_ptr<char[]> heap_;
  std::size_t capacity_ = kInline;
  std::size_t size_ = 0;
};

}  // namespace rt

TALVERN_PUBLIC_END
