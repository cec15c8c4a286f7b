#pragma once
// The heap of a large conversion. A level's scene is millions of small records (vertices,
// triangles, faces) allocated once and kept to the end. On small pages, first touching each
// fresh page costs a page fault, and walking the records misses the address cache often;
// on virtual machines the two cost more than building the records. Growing the heap once, up
// front, on huge pages where the system offers them, removes most of that cost. Allocation
// itself is unchanged, and untouched reserve costs nothing but address space.

#include <cstddef>

namespace brushcast {

// Makes room on the heap for about this many bytes of small allocations, on huge pages.
// Only where the C library and the kernel allow it (glibc on Linux, outside sanitizer
// builds); elsewhere, and when anything fails, it does nothing. Meant to be called once,
// before the scene is built.
void reserve_heap(std::size_t bytes) noexcept;

// Asks for huge pages under the whole 2 MiB pages of a block that is not touched yet (a
// large table just reserved): blocks of that size come straight from the system, outside
// the heap's reserve. Does nothing where reserve_heap does nothing.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

} // namespace brushcast
