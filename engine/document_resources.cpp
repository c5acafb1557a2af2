// The document's binary resources besides its strokes: brush tips, the paper image and the
// brushes its strokes use.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "engine/brush_tips.h"
#include "engine/document.h"

namespace tarnwick {

namespace {

// Paper images are limited per side and in bytes, so that a document file cannot make the
// renderer hold an image of unbounded size.
constexpr int32_t kPaperImageMaxSide = 16384;
constexpr uint64_t kPaperImageMaxBytes = uint64_t{512} * 1024 * 1024;

}  // namespace

bool SdfBrushTip::is_valid() const {
    if (width <= 0 || height <= 0) return false;
    // 64-bit product: two positive int32 values cannot overflow it.
    const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (distances.size() != cells) return false;
    if (profile.empty()) return false;
    if (!std::isfinite(min_distance) || !std::isfinite(max_distance)) return false;
    return max_distance > min_distance;
}

void for_each_sdf_tip(const SdfTipMap& tips, const TipVisitor& visitor) {
    if (!visitor) return;
    for (const auto& [id, tip] : tips) visitor(id, tip);
}

int32_t Document::add_tip(Document* document, const SdfBrushTip& tip) {
    if (document == nullptr || !tip.is_valid()) return 0;
    // Ids only grow and a new tip never replaces a stored one. A document read from a file may
    // carry tips at or above next_tip_id, or a next_tip_id below 1; the new id then goes past
    // them so that no stored tip is overwritten and the id is a positive (successful) result.
    int32_t id = document->next_tip_id < 1 ? 1 : document->next_tip_id;
    if (!document->tips.empty()) {
        const int32_t largest = document->tips.rbegin()->first;
        if (largest >= id) {
            if (largest == std::numeric_limits<int32_t>::max()) return 0;
            id = largest + 1;
        }
    }
    if (id == std::numeric_limits<int32_t>::max()) return 0;  // no next id could follow
    document->tips.emplace(id, tip);
    document->next_tip_id = id + 1;
    return id;
}

void Document::for_each_tip(const Document* document, const TipVisitor& visitor) {
    if (document == nullptr) return;
    for_each_sdf_tip(document->tips, visitor);
}

bool Document::paper_image_size_allowed(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    if (width > kPaperImageMaxSide || height > kPaperImageMaxSide) return false;
    // Both sides are at most 16384, so the byte count fits easily in 64 bits.
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= kPaperImageMaxBytes;
}

bool Document::set_paper_image(Document* document, int32_t width, int32_t height,
                               const uint8_t* rgba, uint64_t available) {
    if (document == nullptr || rgba == nullptr) return false;
    if (!paper_image_size_allowed(width, height)) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (available < bytes) return false;

    std::shared_ptr<PaperImage> image;
    try {
        image = std::make_shared<PaperImage>();
        image->rgba.assign(rgba, rgba + bytes);
    } catch (const std::bad_alloc&) {
        return false;  // the document is left as it was
    }
    image->width = width;
    image->height = height;
    // Renders in progress keep the image they started with; the old one goes with its last
    // holder.
    document->paper_image = std::move(image);
    document->paper.use_image = true;
    return true;
}

bool Document::put_document_brush(const DocumentBrush& brush) {
    if (brush.tip_id < 1) return false;
    for (DocumentBrush& stored : document_brushes) {
        if (stored.brush_hash == brush.brush_hash) {
            stored = brush;
            return true;
        }
    }
    document_brushes.push_back(brush);
    return true;
}

}  // namespace tarnwick
