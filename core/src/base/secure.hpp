#pragma once
// Containers for secrets. Each one overwrites its bytes with zeros before the
// memory is released or reused, on every path: destruction, move-from,
// reallocation and explicit wipe().

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollvane {

inline void secure_wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

// Allocator that wipes every block before handing it back to Base.
template <typename T, typename Base = std::allocator<T>>
struct WipingAllocator : Base {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other =
        WipingAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };

  WipingAllocator() noexcept = default;
  template <typename U, typename B>
  WipingAllocator(const WipingAllocator<U, B>&) noexcept {}

  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    Base::deallocate(p, n);
  }

  template <typename U, typename B>
  bool operator==(const WipingAllocator<U, B>&) const noexcept {
    return true;
  }
};

// A fixed-size secret held inline.
template <std::size_t N>
class Secret {
 public:
  Secret() noexcept { bytes_.fill(0); }
  explicit Secret(std::span<const std::uint8_t, N> from) noexcept {
    std::copy(from.begin(), from.end(), bytes_.begin());
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  ~Secret() { wipe(); }

  // An explicit copy; secrets are never copied implicitly.
  [[nodiscard]] Secret clone() const noexcept { return Secret(std::span(bytes_)); }

  void wipe() noexcept { secure_wipe(bytes_.data(), N); }

  [[nodiscard]] std::uint8_t* data() noexcept { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] static constexpr std::size_t size() noexcept { return N; }
  [[nodiscard]] std::span<std::uint8_t, N> span() noexcept { return bytes_; }
  [[nodiscard]] std::span<const std::uint8_t, N> span() const noexcept { return bytes_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return bytes_[i]; }

  [[nodiscard]] bool operator==(const Secret& other) const noexcept {
    return sodium_memcmp(bytes_.data(), other.bytes_.data(), N) == 0;
  }

 private:
  std::array<std::uint8_t, N> bytes_;
};

// A variable-length secret byte buffer.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Secret text (passwords, phrases, hex of secrets). The heap block is wiped by
// the allocator; the inline short-string buffer is wiped by the destructor.
class SecureString {
 public:
  using Storage = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

  SecureString() = default;
  explicit SecureString(std::string_view text) : s_(text.begin(), text.end()) {}
  SecureString(const SecureString&) = delete;
  SecureString& operator=(const SecureString&) = delete;
  SecureString(SecureString&& other) noexcept : s_(std::move(other.s_)) { other.wipe(); }
  SecureString& operator=(SecureString&& other) noexcept {
    if (this != &other) {
      wipe();
      s_ = std::move(other.s_);
      other.wipe();
    }
    return *this;
  }
  ~SecureString() { wipe(); }

  [[nodiscard]] SecureString clone() const { return SecureString(view()); }

  // Zeroes every byte of the current buffer and empties the string.
  void wipe() noexcept {
    s_.resize(s_.capacity());
    secure_wipe(s_.data(), s_.size());
    s_.clear();
  }

  [[nodiscard]] std::string_view view() const noexcept { return s_; }
  [[nodiscard]] const char* data() const noexcept { return s_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return s_.size(); }
  [[nodiscard]] bool empty() const noexcept { return s_.empty(); }
  // Callers that append must reserve() first so the buffer never moves with the
  // secret in it; the allocator wipes old blocks either way.
  [[nodiscard]] Storage& storage() noexcept { return s_; }

  friend bool operator==(const SecureString& a, std::string_view b) noexcept {
    return a.view() == b;
  }

 private:
  Storage s_;
};

}  // namespace tollvane

namespace tollvane {

// A fixed-size secret in guarded, locked memory (never swapped out, wiped by
// sodium_free). For long-lived secrets such as the unlocked session's seed.
template <std::size_t N>
class LockedSecret {
 public:
  LockedSecret() : bytes_(static_cast<std::uint8_t*>(allocate())) { secure_wipe(bytes_, N); }
  explicit LockedSecret(std::span<const std::uint8_t, N> from) : LockedSecret() {
    std::copy(from.begin(), from.end(), bytes_);
  }
  LockedSecret(const LockedSecret&) = delete;
  LockedSecret& operator=(const LockedSecret&) = delete;
  LockedSecret(LockedSecret&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
  LockedSecret& operator=(LockedSecret&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
  }
  ~LockedSecret() { release(); }

  [[nodiscard]] Secret<N> copy() const noexcept { return Secret<N>(span()); }
  [[nodiscard]] std::span<const std::uint8_t, N> span() const noexcept {
    return std::span<const std::uint8_t, N>(bytes_, N);
  }
  [[nodiscard]] std::span<std::uint8_t, N> span() noexcept {
    return std::span<std::uint8_t, N>(bytes_, N);
  }

 private:
  static void* allocate() {
    if (sodium_init() < 0) throw std::bad_alloc();
    void* p = sodium_malloc(N);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  void release() noexcept {
    if (bytes_ != nullptr) sodium_free(bytes_);  // zeroes, unlocks and unmaps
    bytes_ = nullptr;
  }

  std::uint8_t* bytes_;
};

}  // namespace tollvane
