// The line server's framing, without a socket. The first byte chooses the longest accepted line
// (up to 249 bytes, else the server's default), the second how many piece sizes follow, those
// bytes give the sizes (used in turn), and the rest is the stream. The stream fed as one piece and
// fed in those pieces gives the same lines and a refusal after the same lines (the length a
// too_long refusal reports is the buffer's at the check, so it may differ). No line is longer than
// the limit or holds a line feed, nothing comes out after a refusal, a reset framer behaves as a
// fresh one, and the server's refusal reply is one line of JSON.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/json_value.h"
#include "automation/line_framer.h"
#include "automation/line_server.h"
#include "fuzz/fuzz_target.h"

namespace {

using agentdrive::LineFramer;

struct Outcome {
    std::vector<std::string> lines;
    bool refused = false;
    uint64_t refused_length = 0;
};

void drain(LineFramer& framer, Outcome* outcome) {
    while (const std::optional<LineFramer::Event> event = framer.next()) {
        drawmere_fuzz::require(!outcome->refused, "nothing comes out after a refusal");
        if (event->kind == LineFramer::Event::Kind::too_long) {
            outcome->refused = true;
            outcome->refused_length = event->length;
        } else {
            outcome->lines.push_back(event->line);
        }
    }
}

Outcome feed(LineFramer& framer, std::string_view stream, const std::vector<size_t>& pieces) {
    Outcome outcome;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const size_t size = pieces.empty() ? stream.size() : pieces[i % pieces.size()];
        const std::string_view piece = stream.substr(at, size);
        at += piece.size();
        framer.append(piece);
        drain(framer, &outcome);
    }
    return outcome;
}

}  // namespace

DRAWMERE_FUZZ_TARGET(line_framer) {
    using drawmere_fuzz::require;
    if (size < 2) return 0;
    const uint64_t max_line = data[0] < 250 ? data[0] : agentdrive::LineServer::Options().max_line;
    const size_t piece_count = data[1] % 16;
    if (size < 2 + piece_count) return 0;
    std::vector<size_t> pieces;
    for (size_t i = 0; i < piece_count; ++i) pieces.push_back(size_t{1} + data[2 + i]);
    const std::string_view stream(reinterpret_cast<const char*>(data + 2 + piece_count),
                                  size - 2 - piece_count);

    LineFramer whole(max_line);
    const Outcome at_once = feed(whole, stream, {});
    for (const std::string& line : at_once.lines) {
        require(line.size() <= max_line, "no line is longer than the limit");
        require(line.find('\n') == std::string::npos, "a line holds no line feed");
    }

    if (at_once.refused) {
        require(at_once.refused_length > max_line, "a refused line is longer than the limit");
        const std::string reply = agentdrive::too_long_reply(max_line, at_once.refused_length);
        agentdrive::JsonValue parsed;
        require(reply.find('\n') == std::string::npos && agentdrive::parse_json(reply, &parsed) &&
                    parsed.kind == agentdrive::JsonKind::Object,
                "the refusal reply is one line of JSON");
    }

    LineFramer split(max_line);
    const Outcome in_pieces = feed(split, stream, pieces);
    require(in_pieces.lines == at_once.lines && in_pieces.refused == at_once.refused,
            "pieces give the same lines and refusal as one piece");

    whole.reset();
    const Outcome after_reset = feed(whole, stream, pieces);
    require(after_reset.lines == at_once.lines && after_reset.refused == at_once.refused,
            "a reset framer behaves as a fresh one");
    return 0;
}
