#pragma once

// Span building shared by the document's stroke operations (whole strokes, shape strokes).

#include <cstddef>
#include <span>
#include <vector>

#include "engine/document.h"

namespace tarnwick {

// The spans of `dabs` that the document accepts (Document::build_span), in dab order and
// without bounds, at most kMaxStrokeSpans of them: once that many are made the remaining dabs
// are not looked at. `first_accepted` (may be null) receives the index of the dab that gave
// the first span, or dabs.size() when none did.
std::vector<StrokeSpan> spans_from_dabs(const Document& document, std::span<const StrokeDab> dabs,
                                        std::size_t* first_accepted);

}  // namespace tarnwick
