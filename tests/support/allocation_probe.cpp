#include "support/allocation_probe.h"

#include <cstdlib>
#include <new>

// A test executable that compiles this file replaces the global allocation functions (the plain
// forms; the array, sized and aligned forms of the library forward to these or keep their own) with
// malloc and free plus a thread-local high-water mark that is only kept while a probe is
// alive.

namespace {
thread_local bool g_armed = false;
thread_local std::size_t g_largest = 0;
thread_local std::size_t g_total = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (g_armed) {
        if (size > g_largest) g_largest = size;
        g_total += size;
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

// The nothrow forms are replaced too: otherwise a sanitizer runtime serves them with its own
// allocator and reports the plain delete above as a mismatch (std::stable_sort allocates so).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace tarnwick::testing_support {

AllocationProbe::AllocationProbe() {
    g_largest = 0;
    g_total = 0;
    g_armed = true;
}

AllocationProbe::~AllocationProbe() {
    g_armed = false;
}

std::size_t AllocationProbe::largest() const {
    return g_largest;
}

std::size_t AllocationProbe::total() const {
    return g_total;
}

}  // namespace tarnwick::testing_support
