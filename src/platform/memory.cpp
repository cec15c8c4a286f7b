#include "platform/memory.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define BRUSHCAST_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRUSHCAST_SANITIZED_HEAP 1
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(BRUSHCAST_SANITIZED_HEAP)
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace brushcast {

namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
// Blocks up to this size come from the heap, so the reserve stays where the records go.
constexpr int HEAP_BLOCK_LIMIT = 32 << 20;
// Within what mallopt takes (an int), with the trim threshold above it.
constexpr std::size_t MAX_RESERVE = std::size_t{3} << 29;
constexpr std::size_t GROW_BLOCK = std::size_t{1} << 20;
constexpr int DEFAULT_TOP_PAD = 128 << 10;

std::uintptr_t program_break() noexcept {
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

} // namespace

void reserve_heap(std::size_t bytes) noexcept {
    const auto reserve = static_cast<int>(std::min<std::size_t>(bytes, MAX_RESERVE));
    mallopt(M_MMAP_THRESHOLD, HEAP_BLOCK_LIMIT);
    // Freed records must not hand the reserve back to the system before the scene reuses it.
    mallopt(M_TRIM_THRESHOLD, reserve + HEAP_BLOCK_LIMIT);
    mallopt(M_TOP_PAD, reserve);
    // A block larger than the free top of the heap makes the heap grow, by the pad as well.
    const std::uintptr_t before = program_break();
    void* const block = std::malloc(GROW_BLOCK);
    const std::uintptr_t after = program_break();
    mallopt(M_TOP_PAD, DEFAULT_TOP_PAD);
    const std::uintptr_t first = (before + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = after & ~(HUGE_PAGE - 1);
    if (block != nullptr && after > before && last > first) {
        // Refused where the system has huge pages switched off; pages are then small.
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    std::free(block);
}

void advise_huge_pages(const void* data, std::size_t bytes) noexcept {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
    if (data != nullptr && last > first) {
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

} // namespace brushcast

#else

namespace brushcast {

void reserve_heap(std::size_t /*bytes*/) noexcept {}

void advise_huge_pages(const void* /*data*/, std::size_t /*bytes*/) noexcept {}

} // namespace brushcast

#endif
