#pragma once

// The ".dmr" document file: a 12-byte header ("DMB1", format version 2, a header word) and
// tagged chunks. A load builds a fresh document and hands it over only when every chunk parsed,
// so a failed load leaves the caller's document exactly as it was.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/document.h"

namespace tarnwick {

// The whole file for `document`, which is not changed. Values the document keeps unsanitised
// (the stored view, brush settings, colour and paper) are written as sanitised copies.
std::vector<uint8_t> write_document_bytes(const Document& document);

// Parses a whole file held in memory. On success move-assigns the loaded document into
// `*document` and returns true; on any failure returns false with `*document` untouched.
bool read_document_bytes(std::span<const uint8_t> bytes, Document* document);

// write_document_bytes, saved with the atomic write (the old file stays in place on failure).
bool save_document_file(const Document& document, const std::string& path);

// Reads the file at `path` and parses it as read_document_bytes does. False for a null
// document, an unreadable or oversized file, or any parse failure.
bool load_document_file(const std::string& path, Document* document);

}  // namespace tarnwick
