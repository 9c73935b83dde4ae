// Process-wide hardening linked into every executable: heap blocks released
// through operator delete, or by ICU, are zeroed first. Secrets pass through
// library code we do not control (the JSON reader's token buffers, ICU case
// mapping); this keeps their copies out of freed memory. Sanitizer builds keep
// the sanitizer's own allocator instead.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLLVANE_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLLVANE_SANITIZED_HEAP 1
#endif
#endif

#ifndef TOLLVANE_SANITIZED_HEAP

#include <malloc.h>
#include <sodium.h>
#include <unicode/uclean.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Clears the block's whole usable size, which may exceed what was requested, so no caller has to
// know the length. sodium_memzero is used because a plain memset just before free may be optimised
// away.
void wipe_and_free(void* p) noexcept {
  if (p == nullptr) return;
  sodium_memzero(p, malloc_usable_size(p));
  std::free(p);
}

// Follows the standard contract for operator new: after a failed attempt the installed new-handler
// runs and may free memory, then the attempt is repeated. The loop ends with a block, with
// bad_alloc once no handler is installed, or with whatever the handler throws.
void* allocate(std::size_t size) {
  for (;;) {
    // malloc(0) may return null, which would be mistaken for exhaustion, so one byte is requested.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at alignment 16
  // become 32.
  const std::size_t rounded = (size + a - 1) / a * a;
  for (;;) {
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* U_CALLCONV icu_alloc(const void*, size_t size) {
  return std::malloc(size);
}

// Does not call std::realloc, which may move the data and release the old block without clearing
// it. Growing and shrinking both copy into a fresh block and wipe the old one.
void* U_CALLCONV icu_realloc(const void*, void* old, size_t size) {
  if (old == nullptr) return std::malloc(size);
  if (size == 0) {
    wipe_and_free(old);
    return nullptr;
  }
  void* fresh = std::malloc(size);
  // The old block stays valid and unchanged when no new one can be had, as with realloc.
  if (fresh == nullptr) return nullptr;
  const std::size_t old_size = malloc_usable_size(old);
  // Copies the smaller of the two sizes, so shrinking does not write past the new block.
  std::memcpy(fresh, old, old_size < size ? old_size : size);
  wipe_and_free(old);
  return fresh;
}

void U_CALLCONV icu_free(const void*, void* p) {
  wipe_and_free(p);
}

// Runs before main and before any ICU call of ours.
[[maybe_unused]] const bool icu_hooked = [] {
  UErrorCode status = U_ZERO_ERROR;
  // The three hooks must be installed together: icu_free and icu_realloc pass blocks to
  // malloc_usable_size and free, so those blocks must come from malloc.
  u_setMemoryFunctions(nullptr, icu_alloc, icu_realloc, icu_free, &status);
  return U_SUCCESS(status);
}();

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate_aligned(size, a);
}
// The nothrow forms report failure as null and do not run the new-handler.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

// Every delete form below ends in the same call, because free accepts blocks from both malloc and
// aligned_alloc. The size and alignment arguments are not needed, as the allocator reports the
// usable size.
void operator delete(void* p) noexcept {
  wipe_and_free(p);
}
void operator delete[](void* p) noexcept {
  wipe_and_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  wipe_and_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  wipe_and_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  wipe_and_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  wipe_and_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  wipe_and_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  wipe_and_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  wipe_and_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  wipe_and_free(p);
}

#endif  // TOLLVANE_SANITIZED_HEAP
