#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// An immutable text that many records hold at the cost of one pointer each: copies share one
// reference-counted block. The block also records, once, whether the text is plain (every byte
// is one that the JSON writer copies as it stands), so that a text written many times is scanned
// for escapes only when it is made. The default value is the empty text.
class SharedText {
 public:
  SharedText() = default;
  // Implicit: records take their texts as they come.
  SharedText(std::string text);
  SharedText(const char* text) : SharedText(std::string(text)) {}
  SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(SharedText other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedText() { release(); }

  const std::string& str() const { return block_ != nullptr ? block_->text : kEmpty; }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  // Whether no byte of the text needs an escape.
  bool plain() const { return block_ == nullptr || block_->plain; }
  bool empty() const { return str().empty(); }
  std::size_t size() const { return str().size(); }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.block_ == b.block_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

 private:
  struct Block {
    std::atomic<std::uint32_t> references{1};
    bool plain = false;
    std::string text;
  };

  static inline const std::string kEmpty{};  // constant-initialised: no guard on the hot path
  void retain() const {
    if (block_ != nullptr) block_->references.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (block_ != nullptr && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  }

  Block* block_ = nullptr;
};

// A shared text that may be absent (absent stays distinct from empty).
using OptionalSharedText = std::optional<SharedText>;

// One copy of each distinct text handed to Share, for the texts that many records repeat (the
// model id, the ancestors' ids and names, entity names). Records keep their texts when the pool
// goes.
class TextPool {
 public:
  OptionalSharedText Share(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return ShareText(*text);
  }
  const SharedText& ShareText(std::string_view text);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, SharedText, Hash, std::equal_to<>> texts_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
