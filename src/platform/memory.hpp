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

} // namespace brushcast
