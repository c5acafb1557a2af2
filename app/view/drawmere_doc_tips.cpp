// The brush tips a drawing carries: imported from bitmaps, chosen for the
// current brush, and listed again after an open.

#include "app/view/drawmere_doc.h"

#include "foundation/logging.h"
#include "render/brush_tip_bitmap.h"
#include "render/sdf_tip.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

std::string tip_name_from_path(const std::string& path) {
    // Only "/" separates folders: a backslash is an ordinary file-name byte here.
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return name.empty() ? std::string("tip") : name;
}

double tip_import_threshold(double threshold) {
    const double limited = std::isnan(threshold) ? 0.95 : std::min(threshold, 0.95);
    return std::max(limited, 0.01);
}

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
    if (tip_id < 1) {
        if (error) *error = "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit";
        return 0;
    }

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

    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "Loaded brush tip " << tip_id << " from " << path << " threshold=" << options.threshold;
    log_info(line.str());
    return tip_id;
}

void CDrawmereDoc::select_tip(int tip_id) {
    const int32_t chosen = std::max(tip_id, 0);
    if (chosen == tool_settings.tip_id) return;
    tool_settings.tip_id = chosen;
    if (tool_settings.custom) {
        // A chosen tip turns a custom brush back into its preset with that tip.
        tool_settings.custom = false;
        tool_settings.dynamics = tarnwick::BrushDynamics{};
        tool_settings.brush_hash = {0, 0};
    }
}

void CDrawmereDoc::rebuild_tip_list() {
    tips.clear();
    tarnwick::Document::for_each_tip(
        document.get(), [this](int32_t tip_id, const tarnwick::SdfBrushTip& tip) {
            DocumentTipItem item;
            item.tip_id = tip_id;
            if (tip_id >= 1) {
                for (const tarnwick::Document::DocumentBrush& brush : document->document_brushes) {
                    if (brush.tip_id == tip_id && !brush.name.empty()) {
                        item.name = brush.name;
                        item.brush_hash = brush.brush_hash;
                        break;
                    }
                }
            }
            if (item.name.empty()) {
                item.name = "Tip " + std::to_string(tip_id);
                item.brush_hash = {0, 0};
            }
            item.width = tip.width;
            item.height = tip.height;
            tips.push_back(std::move(item));
        });
}
