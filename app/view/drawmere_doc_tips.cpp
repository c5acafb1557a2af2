// The brush tips and brushes a drawing carries: tips imported from bitmaps,
// brushes taken from the brush library, the choice of tip and brush for the
// current tool, the tip list rebuilt after an open and the brush list the
// palette shows.

#include "app/view/drawmere_doc.h"

#include "foundation/byte_io.h"
#include "foundation/logging.h"
#include "persist/brush_identity.h"
#include "render/brush_tip_bitmap.h"
#include "render/sdf_tip.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

// For example "tips/oak.v2.bmp" gives "oak.v2", ".bmp" stays ".bmp" because its only dot comes
// first, and "tips/" leaves nothing after the slash and so gives "tip".
std::string tip_name_from_path(const std::string& path) {
    // Only "/" separates folders: a backslash is an ordinary file-name byte here.
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return name.empty() ? std::string("tip") : name;
}

double tip_import_threshold(double threshold) {
    // NaN needs its own test: each comparison with it is false, so std::min and then std::max
    // would hand it through unchanged. A threshold of 2 becomes 0.95 and one of -1 ends at 0.01.
    const double limited = std::isnan(threshold) ? 0.95 : std::min(threshold, 0.95);
    return std::max(limited, 0.01);
}

// Builds the tip outside the document first, then adds it and lists it, so a failed import leaves
// the document's tips, the tip list and the modified state as they were. The new tip is not made
// the current one; that takes a call of select_tip.
int CDrawmereDoc::load_tip_from_bmp(const std::string& path, double threshold, std::string* error) {
    if (path.empty()) {
        if (error) *error = "no file given";
        return 0;
    }
    tarnwick::SdfTipBuildOptions options;
    options.threshold = tip_import_threshold(threshold);
    options.profile_size = 256;
    options.max_side = 2048;
    options.channel_mode = tarnwick::channel_mode_ink;

    tarnwick::SdfBrushTip tip;
    int32_t tip_id = 0;
    // add_tip never replaces a stored tip and refuses when no id is left.
    if (document && tarnwick::build_sdf_tip_from_bmp(path, options, &tip) && tip.is_valid())
        tip_id = tarnwick::Document::add_tip(document.get(), tip);
    // The id is still 0 when there is no document or no valid tip could be built, so this one test
    // covers those cases and a refusal by add_tip.
    if (tip_id < 1) {
        if (error) *error = "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit";
        return 0;
    }

    // The size shown in the list is read back from the tip the document holds under the new id.
    const tarnwick::SdfBrushTip& stored = document->tips.at(tip_id);
    DocumentTipItem item;
    item.tip_id = tip_id;
    item.name = tip_name_from_path(path);
    item.source_path = path;
    item.threshold = options.threshold;
    item.width = stored.width;
    item.height = stored.height;
    tips.push_back(std::move(item));
    // The tip map is not part of the engine revision.
    force_modified = true;

    // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
    // program's global locale is.
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "Loaded brush tip " << tip_id << " from " << path << " threshold=" << options.threshold;
    log_info(line.str());
    return tip_id;
}

// Choosing the tip already in use returns early, so a custom brush stays custom in that case. For
// a preset, only the tip id changes.
void CDrawmereDoc::select_tip(int tip_id) {
    const int32_t chosen = std::max(tip_id, 0);
    if (chosen == tool_settings.tip_id) return;
    tool_settings.tip_id = chosen;
    if (tool_settings.custom) {
        // A chosen tip turns a custom brush back into its preset with that tip.
        tool_settings.custom = false;
        tool_settings.dynamics = tarnwick::BrushDynamics{};
        // The hash names the custom brush the settings came from, so it is cleared together with
        // that brush's dynamics.
        tool_settings.brush_hash = {0, 0};
    }
}

// Makes the list anew from the document alone, as an open needs once the loaded document is in
// place. The bitmap path and threshold are not set here, so source_path stays empty and threshold
// stays 0, meaning unknown.
void CDrawmereDoc::rebuild_tip_list() {
    tips.clear();
    tarnwick::Document::for_each_tip(
        document.get(), [this](int32_t tip_id, const tarnwick::SdfBrushTip& tip) {
            DocumentTipItem item;
            item.tip_id = tip_id;
            if (tip_id >= 1) {
                // The first named brush in stored order that uses the tip lends it its name and
                // hash. The hash is what lets tip_for_library_brush recognise the tip after a
                // reopen instead of adding it a second time.
                for (const tarnwick::Document::DocumentBrush& brush : document->document_brushes) {
                    if (brush.tip_id == tip_id && !brush.name.empty()) {
                        item.name = brush.name;
                        item.brush_hash = brush.brush_hash;
                        break;
                    }
                }
            }
            // A tip that no named brush uses, such as id 7, is listed as "Tip 7" with the zero
            // hash that stands for no brush.
            if (item.name.empty()) {
                item.name = "Tip " + std::to_string(tip_id);
                item.brush_hash = {0, 0};
            }
            item.width = tip.width;
            item.height = tip.height;
            tips.push_back(std::move(item));
        });
}

// A 2 x 3 thumbnail with 6 samples gives 4 + 4 + 4 + 6 = 18 bytes. With 5 samples the result is
// empty, so the stored sides always agree with the samples that follow them.
std::vector<uint8_t> document_brush_source(const tarnwick::BrushRecord& record) {
    // The sides are widened before they are multiplied, so the product of two signed 32-bit sides
    // cannot overflow.
    const int64_t width = record.thumbnail_width;
    const int64_t height = record.thumbnail_height;
    std::vector<uint8_t> source;
    if (width < 1 || height < 1 ||
        static_cast<uint64_t>(width * height) != record.thumbnail_samples.size())
        return source;
    const tarnwick::ByteWriter writer{&source};
    for (const uint8_t byte : {1, 0, 0, 0}) tarnwick::append_u8(writer, byte);
    tarnwick::append_u32(writer, static_cast<uint32_t>(width));
    tarnwick::append_u32(writer, static_cast<uint32_t>(height));
    source.insert(source.end(), record.thumbnail_samples.begin(), record.thumbnail_samples.end());
    return source;
}

// Returns the id of the brush's tip in this document, adding the tip only when the list has no
// usable entry with the same hash; 0 means it could not be added.
int32_t CDrawmereDoc::tip_for_library_brush(const tarnwick::BrushRecord& record,
                                            const tarnwick::BrushLibraryEntry& entry,
                                            const std::array<uint64_t, 2>& brush_hash) {
    // A brush whose tip the drawing already took keeps using that tip.
    for (const DocumentTipItem& item : tips) {
        if (item.brush_hash == brush_hash) {
            if (item.tip_id >= 1) return item.tip_id;
            // Only the first entry with this hash counts; if its id is below 1, the tip is added
            // afresh.
            break;
        }
    }
    // add_tip never replaces a stored tip and refuses when no id is left.
    const int32_t tip_id = document ? tarnwick::Document::add_tip(document.get(), record.tip) : 0;
    if (tip_id < 1) return 0;
    DocumentTipItem item;
    item.tip_id = tip_id;
    item.name = entry.display_name;
    // 0 marks the threshold as unknown when the record does not say how its tip was built.
    item.threshold = record.has_build_options ? record.build_options.threshold : 0.0;
    item.width = record.tip.width;
    item.height = record.tip.height;
    item.brush_hash = brush_hash;
    tips.push_back(std::move(item));
    // The tip map is not part of the engine revision.
    force_modified = true;
    return tip_id;
}

// Works in the order read, hash, tip, document brush, tool settings. Each failure returns before
// the tool settings are touched, so the current brush stays in use.
bool CDrawmereDoc::use_library_brush(int64_t index, std::string* error) {
    // The negative test comes first, so the cast to unsigned only sees values it keeps unchanged.
    if (index < 0 || static_cast<uint64_t>(index) >= brush_library.entries.size()) {
        if (error) *error = "no such brush";
        return false;
    }
    tarnwick::BrushRecord record;
    if (!brush_library.read_brush(index, &record)) {
        if (error) *error = "the brush file could not be read";
        return false;
    }
    // Computed from the record just read. The same hash then goes into the tip list, the document
    // brush and the tool settings, which ties the three together.
    const tarnwick::BrushHash brush_hash = tarnwick::brush_content_hash(record);
    const int32_t tip_id = tip_for_library_brush(
        record, brush_library.entries[static_cast<size_t>(index)], brush_hash);
    if (tip_id < 1) {
        if (error) *error = "the brush's tip could not be added to this document";
        return false;
    }

    tarnwick::Document::DocumentBrush brush;
    // The brush refers to its tip by the id it has in this document, so the tip has to be added
    // before the brush can be stored.
    brush.tip_id = tip_id;
    brush.reserved = 0;
    brush.brush_hash = brush_hash;
    brush.brush_uid = record.id;
    brush.name = record.display_name;
    tarnwick::write_dynamics_chunk(tarnwick::ByteWriter{&brush.dynamics}, record.dynamics);
    brush.source = document_brush_source(record);
    brush.value_a = 0;
    brush.value_b = 1.0;
    document->put_document_brush(brush);  // replaces a brush with the same identity

    // These four settings describe one brush and change together; select_tip with another tip
    // undoes the custom part.
    tool_settings.tip_id = tip_id;
    tool_settings.custom = true;
    tool_settings.dynamics = record.dynamics;
    tool_settings.brush_hash = brush_hash;

    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "Selected brush " << record.display_name << " tip=" << tip_id
         << " hash=" << tarnwick::hash_to_hex(brush_hash);
    log_info(line.str());
    return true;
}

// Takes everything from the document, so it works for a brush the library no longer offers. Only
// the tool settings change, so the drawing does not become modified.
bool CDrawmereDoc::use_document_brush(const std::array<uint64_t, 2>& brush_hash,
                                      std::string* error) {
    const tarnwick::Document::DocumentBrush* found = nullptr;
    for (const tarnwick::Document::DocumentBrush& brush : document->document_brushes) {
        if (brush.brush_hash == brush_hash) {
            found = &brush;
            break;
        }
    }
    if (!found) {
        if (error) *error = "this document does not carry that brush";
        return false;
    }
    // Dynamics bytes that do not read whole leave the defaults: a damaged
    // block never yields a half-read mixture.
    tarnwick::BrushDynamics dynamics;
    if (!found->dynamics.empty()) {
        tarnwick::BrushDynamics read;
        tarnwick::ByteReader reader{found->dynamics.data(), found->dynamics.size(), 0};
        if (tarnwick::read_dynamics_chunk(reader, &read)) dynamics = read;
    }
    tool_settings.tip_id = found->tip_id;
    tool_settings.custom = true;
    tool_settings.dynamics = dynamics;
    tool_settings.brush_hash = brush_hash;
    return true;
}

// Brushes are matched by content hash, not by name: a renamed brush with the same hash is still
// left out, while one that shares only its name with a library brush is listed. With an empty
// library the whole brush list of the document is returned.
std::vector<DocumentBrushItem> CDrawmereDoc::list_document_brushes() const {
    std::vector<DocumentBrushItem> result;
    for (const tarnwick::Document::DocumentBrush& brush : document->document_brushes) {
        const bool in_library =
            std::any_of(brush_library.entries.begin(), brush_library.entries.end(),
                        [&brush](const tarnwick::BrushLibraryEntry& entry) {
                            return entry.content_hash == brush.brush_hash;
                        });
        if (in_library) continue;
        result.push_back(
            {brush.brush_hash, brush.name.empty() ? std::string("Brush") : brush.name});
    }
    return result;
}
