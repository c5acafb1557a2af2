// The text, arrow and shape commands: they make, find, edit, restyle and
// delete text notes and shapes of the active view's drawing through the
// view's text-note controller and its shape interaction, as the user's tools
// do. Points are client pixels of the view; ids are the drawing's own.

#include "automation_host/content_commands.h"

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation/c_number.h"
#include "automation_host/agent_host.h"
#include "automation_host/host_names.h"
#include "engine/document.h"
#include "text/text_note_controller.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using agentdrive::Command;
using agentdrive::JsonValue;
using agentdrive::Response;

// 2^64: the first value an unsigned 64-bit id cannot hold.
constexpr double note_id_end = 18446744073709551616.0;

Response no_view() {
    return Response::error("state", "no active view");
}

Response usage(std::string text) {
    return Response::error("usage", std::move(text));
}

// A client point of two number words starting at word `first`; nothing when
// either is missing, not a number or not finite.
struct ClientPoint {
    double x = 0;
    double y = 0;
    QPoint integer() const { return {static_cast<int>(x), static_cast<int>(y)}; }
};

std::optional<ClientPoint> client_point(const Command& command, size_t first) {
    const std::optional<double> x = command.number(first);
    const std::optional<double> y = command.number(first + 1);
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
    return ClientPoint{content_client_coordinate(*x), content_client_coordinate(*y)};
}

// The C library's atof in the "C" locale: the number at the start of the
// word, 0 when none starts it.
double atof_word(const std::string& word) {
    const agentdrive::CStrtodResult read = agentdrive::c_strtod(word);
    return read.consumed == 0 ? 0.0 : read.value;
}

// Word `index` as a note id; nothing when it is not a number word.
std::optional<uint64_t> note_id_word(const Command& command, size_t index) {
    const std::optional<double> value = command.number(index);
    if (!value) return std::nullopt;
    return content_note_id(*value);
}

// Word `index` as a shape id; nothing when it is not a number word.
std::optional<int32_t> shape_id_word(const Command& command, size_t index) {
    const std::optional<double> value = command.number(index);
    if (!value) return std::nullopt;
    return truncate_to_int32(*value);
}

// The names an arrow or a shape command answers with.
struct ShapeNames {
    const char* noun;  // "arrow" or "shape": the command's first word and its id key
    const char* node_usage;
    const char* node_missing;
    const char* style_missing;
};

constexpr ShapeNames arrow_names{"arrow", "usage: arrow node <id> <a|b|curve|head> <x> <y>",
                                 "arrow node: no such arrow or handle",
                                 "arrow style: no such arrow"};
constexpr ShapeNames shape_names{"shape", "usage: shape node <id> <handle> <x> <y>",
                                 "shape node: no such shape or handle",
                                 "shape style: no such shape"};

const ShapeNames& names_of(bool arrow) {
    return arrow ? arrow_names : shape_names;
}

// The units a typed text arrives in: characters above U+FFFF as a surrogate pair.
std::u16string utf16_units(const std::u32string& text) {
    std::u16string units;
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            const char32_t offset = c - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

// A success: the command's own keys, then the state keys.
Response with_state(AgentHost& host, JsonValue result) {
    Response response;
    host.respond_with_state(response, std::move(result));
    return response;
}

Response did_with_state(AgentHost& host, bool did = true) {
    JsonValue result = JsonValue::object();
    result.set("did", did);
    return with_state(host, std::move(result));
}

// After a controller call: the damage it reported reaches the frame, and the
// whole client area is repainted.
void refresh_text(CDrawmereView& view) {
    view.refresh_text_overlay();
    view.update();
}

}  // namespace

double content_client_coordinate(double value) {
    return std::trunc(std::clamp(value, -content_coordinate_limit, content_coordinate_limit));
}

uint64_t content_note_id(double value) {
    if (!(value >= 0.0) || value >= note_id_end) return 0;
    return static_cast<uint64_t>(value);
}

std::optional<double> content_wrap_width(const std::string& word) {
    if (word.empty()) return 0.0;
    const agentdrive::CStrtodResult read = agentdrive::c_strtod(word);
    if (read.consumed != word.size()) return 0.0;
    const double width = read.value;
    if (std::isnan(width) || width <= 0.0) return 0.0;
    // layout_text takes nothing else; the note would be refused after the
    // edit in progress had already ended.
    if (width < 1.0 || width > 1000000.0) return std::nullopt;
    return width;
}

Response AgentHost::cmd_text_create(const Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const char* usage_text = "usage: text create <x> <y> <text> [width]";
    const std::optional<ClientPoint> point = client_point(command, 0);
    if (command.args.size() < 3 || !point) return usage(usage_text);
    const std::optional<double> width =
        command.args.size() > 3 ? content_wrap_width(command.args[3]) : 0.0;
    if (!width) return usage(usage_text);

    view->ensure_text_controller();
    if (!view->text_controller) return Response::error("state", "text create: refused");
    const uint64_t id = view->text_controller->create_note({point->x, point->y},
                                                           utf8_to_utf32(command.args[2]), *width);
    refresh_text(*view);
    if (id == 0) return Response::error("state", "text create: refused");
    JsonValue result = JsonValue::object();
    result.set("text_id", id);
    return with_state(*this, std::move(result));
}

Response AgentHost::cmd_text_type(const Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    if (command.args.empty()) return usage("usage: text type <text>");
    if (!view->text_controller || !view->text_controller->session) {
        return Response::error("state", "text type: no paragraph is being edited");
    }
    for (const char16_t unit : utf16_units(utf8_to_utf32(command.args[0]))) view->type_char(unit);
    return did_with_state(*this);
}

Response AgentHost::cmd_text_at(const Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const std::optional<ClientPoint> point = client_point(command, 0);
    if (!point) return usage("usage: text at <x> <y>");
    view->ensure_text_controller();
    const uint64_t id =
        view->text_controller ? view->text_controller->note_at({point->x, point->y}, false) : 0;
    JsonValue result = JsonValue::object();
    result.set("text_id", id);
    return Response::success(std::move(result));
}

Response AgentHost::cmd_text_set(const Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const std::optional<uint64_t> id = note_id_word(command, 0);
    if (!id || command.args.size() < 2) return usage("usage: text set <id> <text>");
    view->ensure_text_controller();
    const bool did = view->text_controller &&
                     view->text_controller->set_note_text(*id, utf8_to_utf32(command.args[1]));
    refresh_text(*view);
    if (!did) return Response::error("not_found", "text set: no such paragraph");
    return did_with_state(*this);
}

Response AgentHost::cmd_text_size(const Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const std::optional<double> notches = command.number(0);
    if (!notches || !std::isfinite(*notches) || std::fabs(*notches) > max_text_size_notches) {
        return usage("usage: text size <+/-notches>");
    }
    // The catalogue declares the bare word; the help writes it as "--hold". Either holds.
    const bool hold = command.has("hold") || command.has("--hold");
    view->step_text_size(static_cast<int32_t>(std::lround(*notches)), !hold);
    JsonValue result = JsonValue::object();
    result.set("notches", view->text_size_step_count());
    return with_state(*this, std::move(result));
}

Response AgentHost::cmd_text_delete(const Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const std::optional<uint64_t> id = note_id_word(command, 0);
    if (!id) return usage("usage: text delete <id>");
    view->ensure_text_controller();
    const bool did = view->text_controller && view->text_controller->delete_note(*id);
    refresh_text(*view);
    if (!did) return Response::error("not_found", "text delete: no such paragraph");
    return did_with_state(*this);
}

Response AgentHost::cmd_shape_at(const Command& command, bool arrow) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const ShapeNames& names = names_of(arrow);
    const std::optional<ClientPoint> point = client_point(command, 0);
    if (!point) return usage(std::string("usage: ") + names.noun + " at <x> <y>");
    const int32_t selected = view->selected_shape_id;
    int32_t hit = 0;
    std::string handle;
    if (view->GetDocument()) {
        const QPoint at = point->integer();
        hit = view->shape_hit_at(at);
        handle = view->shape_handle_at(hit != 0 ? hit : selected, at);
    }
    const int32_t reported = hit != 0 ? hit : (handle.empty() ? 0 : selected);
    JsonValue result = JsonValue::object();
    result.set(names.noun, reported);
    result.set("handle", handle);
    result.set("selected", selected);
    return Response::success(std::move(result));
}

Response AgentHost::cmd_shape_create(const Command& command, bool arrow) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    // The shape command names its kind first; the arrow command's is fixed.
    const size_t first = arrow ? 0 : 1;
    const std::optional<ClientPoint> from = client_point(command, first);
    const std::optional<ClientPoint> to = client_point(command, first + 2);
    if (!from || !to) {
        return usage(arrow ? "usage: arrow create <x0> <y0> <x1> <y1>"
                           : "usage: shape create <arrow|rect> <x0> <y0> <x1> <y1>");
    }
    int32_t kind = 1;
    if (!arrow) {
        const std::string& word = command.args[0];
        if (word == "rect") {
            kind = 2;
        } else if (word != "arrow") {
            return usage("shape create: kind is arrow | rect");
        }
    }
    const int32_t id = view->create_shape(kind, from->integer(), to->integer());
    if (id <= 0) {
        return Response::error("state",
                               std::string(names_of(arrow).noun) + " create: nothing was drawn");
    }
    JsonValue result = JsonValue::object();
    result.set(names_of(arrow).noun, id);
    return with_state(*this, std::move(result));
}

Response AgentHost::cmd_shape_node(const Command& command, bool arrow) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const ShapeNames& names = names_of(arrow);
    const std::optional<int32_t> id = shape_id_word(command, 0);
    const std::optional<ClientPoint> point = client_point(command, 2);
    if (!id || !point) return usage(names.node_usage);
    const ShapeChange change = view->drag_shape_handle(*id, command.args[1], point->integer());
    if (change == ShapeChange::refused) return Response::error("not_found", names.node_missing);
    return did_with_state(*this, change == ShapeChange::changed);
}

Response AgentHost::cmd_shape_style(const Command& command, bool arrow) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const std::string noun = names_of(arrow).noun;
    const std::optional<int32_t> id = shape_id_word(command, 0);
    if (!id) return usage("usage: " + noun + " style <id> [--thickness v] [--color r g b]");
    const std::string give = noun + " style: give --thickness and/or --color";

    // Word by word, values included; a later option overrides an earlier one.
    bool has_width = false;
    bool has_color = false;
    double width = 0;
    double rgb[3] = {0, 0, 0};
    const std::vector<std::string>& words = command.args;
    for (size_t index = 1; index < words.size(); ++index) {
        const size_t after = words.size() - index - 1;
        if (words[index] == "--thickness" && after >= 1) {
            has_width = true;
            width = atof_word(words[index + 1]);
        } else if (words[index] == "--color" && after >= 3) {
            has_color = true;
            for (size_t channel = 0; channel < 3; ++channel) {
                rgb[channel] = atof_word(words[index + 1 + channel]);
            }
        }
    }
    if (!has_width && !has_color) return usage(give);
    const ShapeChange change =
        view->restyle_shape(*id, has_width, width, has_color, rgb[0], rgb[1], rgb[2]);
    if (change == ShapeChange::refused) {
        return Response::error("not_found", names_of(arrow).style_missing);
    }
    return did_with_state(*this, change == ShapeChange::changed);
}

Response AgentHost::cmd_shape_delete(const Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return no_view();
    const std::optional<int32_t> id = shape_id_word(command, 0);
    if (!id) return usage("usage: shape delete <id>");
    const char* missing = "shape delete: no such shape, or already deleted";
    CDrawmereDoc* doc = view->GetDocument();
    if (!doc || !doc->document) return Response::error("not_found", missing);
    tarnwick::Document* engine = doc->document.get();
    // A shape edit left open would otherwise refuse the deletion.
    if (engine->shape_session.active) tarnwick::Document::end_shape_edit(engine);
    if (!tarnwick::Document::delete_shape(engine, *id)) {
        return Response::error("not_found", missing);
    }
    // Only the members that named the deleted shape are cleared.
    if (*id == view->selected_shape_id) {
        view->cancel_shape_interaction();
        view->selected_shape_id = 0;
        view->selected_shape_zoom = 0.0;
    }
    if (*id == view->hover_shape_id) {
        view->hover_shape_id = 0;
        view->hover_handle.clear();
    }
    view->note_document_changed();
    view->repaint();
    return did_with_state(*this);
}
