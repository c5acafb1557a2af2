#pragma once

// Out-of-memory on demand for the text tests: the text test executable replaces the global
// operator new (failing_allocation_fixture.cpp) so that a test can make one large allocation on
// its own thread fail, as a paste into a full machine would.

#include <cstddef>

namespace text_test {

// The next allocation of at least `bytes` on this thread throws std::bad_alloc; later ones
// succeed again.
void fail_next_allocation_of(std::size_t bytes);

}  // namespace text_test
