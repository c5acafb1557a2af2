#include <cstdlib>
#include <new>

#include "tests/text/failing_allocation.h"

// The plain forms only: the array, sized and aligned forms of the library forward to these or
// keep their own.

namespace {
thread_local std::size_t fail_from = 0;  // 0: never fail
}  // namespace

void* operator new(std::size_t size) {
    if (fail_from != 0 && size >= fail_from) {
        fail_from = 0;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace text_test {

void fail_next_allocation_of(std::size_t bytes) {
    fail_from = bytes;
}

}  // namespace text_test
