#pragma once

// Field counting for the records the tests compare field by field. A comparison states how many
// fields it covers with
//     static_assert(test::field_count<Stroke>() == 35, "...");
// so that a field added to the record stops the tests from compiling until the comparison
// covers it too: a new field is never skipped silently.

#include <cstddef>

namespace tarnwick::test {

// Converts to any field type, so that Record{AnyField{}, ...} compiles for as many
// initialisers as the record has fields and no more.
struct AnyField {
    template <typename T>
    operator T() const;
};

// Number of fields of the aggregate `Record` (members of aggregate type count as one).
template <typename Record, typename... Fields>
constexpr std::size_t field_count() {
    if constexpr (requires { Record{Fields{}..., AnyField{}}; }) {
        return field_count<Record, Fields..., AnyField>();
    } else {
        return sizeof...(Fields);
    }
}

}  // namespace tarnwick::test
