#include "automation/png_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "automation/checksums.h"

namespace agentdrive {
namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate with a 32 KiB window, no dictionary, fastest level; 0x7801 is a multiple of 31.
constexpr std::uint8_t zlib_header[2] = {0x78, 0x01};

// A stored block's framing: the header byte (final flag, block type 00), LEN and NLEN.
constexpr std::uint64_t stored_block_framing = 5;

// Bytes a chunk adds around its data: length, type and CRC.
constexpr std::uint64_t chunk_framing = 12;
constexpr std::uint64_t ihdr_data_bytes = 13;

// The encoder folds the IDAT bytes it has appended into the chunk's CRC in whole batches of
// this many, the rest waiting for the next fold: late enough to keep the calls few for narrow
// pictures, early enough that the bytes are still in the cache, and a multiple of the CRC's
// 4 KiB groups, so that no bytes but the chunk's last take its slower byte-wise tail.
constexpr std::size_t crc_batch_bytes = 16384;

void append_u32_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.insert(out.end(),
               {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

std::uint64_t stored_block_count(std::uint64_t raw_bytes) {
    // Empty data still needs one (empty) final block.
    return raw_bytes == 0 ? 1 : (raw_bytes + max_stored_block_bytes - 1) / max_stored_block_bytes;
}

std::uint64_t zlib_stored_length(std::uint64_t raw_bytes) {
    return sizeof zlib_header + raw_bytes + stored_block_framing * stored_block_count(raw_bytes) +
           4;
}

// Writes a zlib stream of stored blocks whose data arrives in pieces of any size. The total
// is known from the start, so each block's header, final flag included, is written as the
// block begins and the data is copied once, straight into the output.
class StoredZlibWriter {
public:
    StoredZlibWriter(std::vector<std::uint8_t>& out, std::uint64_t total_bytes)
        : out_(out), unstarted_(total_bytes) {
        out_.insert(out_.end(), std::begin(zlib_header), std::end(zlib_header));
        if (total_bytes == 0) begin_block();
    }

    void feed(const std::uint8_t* data, std::size_t size) {
        adler_ = adler32_update(adler_, data, size);
        while (size > 0) {
            if (block_left_ == 0) {
                // Every caller announces its exact total; past it there is no block to fill.
                assert(unstarted_ > 0 && "fed more bytes than announced");
                if (unstarted_ == 0) return;
                begin_block();
            }
            const std::size_t take = std::min(size, block_left_);
            out_.insert(out_.end(), data, data + take);
            data += take;
            size -= take;
            block_left_ -= take;
        }
    }

    // Appends the Adler-32 trailer; every announced byte must have been fed.
    void finish() {
        assert(unstarted_ == 0 && block_left_ == 0);
        append_u32_big_endian(out_, adler_);
    }

private:
    void begin_block() {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(unstarted_, max_stored_block_bytes));
        unstarted_ -= length;
        const auto complement = static_cast<std::uint16_t>(~length);
        // LEN and NLEN are little-endian, unlike the zlib and PNG framing around them.
        out_.insert(out_.end(), {static_cast<std::uint8_t>(unstarted_ == 0 ? 1 : 0),
                                 static_cast<std::uint8_t>(length & 0xFF),
                                 static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(complement & 0xFF),
                                 static_cast<std::uint8_t>(complement >> 8)});
        block_left_ = length;
    }

    std::vector<std::uint8_t>& out_;
    std::uint64_t unstarted_;     // announced bytes not yet inside a started block
    std::size_t block_left_ = 0;  // bytes the current block still takes
    std::uint32_t adler_ = 1;     // Adler-32 of the bytes fed so far
};

// Removes `path` when it still names the file described by `opened`; a file put in its place
// meanwhile is left alone.
void remove_if_still_same_file(const std::string& path, const struct stat& opened) {
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino) {
        ::unlink(path.c_str());
    }
}

}  // namespace

std::uint64_t png_raw_length(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return (static_cast<std::uint64_t>(width) * 4 + 1) * static_cast<std::uint64_t>(height);
}

void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type,
                     std::span<const std::uint8_t> data) {
    assert(type.size() == 4);
    assert(data.size() <= 0x7FFFFFFFu && "PNG chunks hold at most 2^31 - 1 bytes");
    append_u32_big_endian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    append_u32_big_endian(out, crc32_update(0, out.data() + type_at, out.size() - type_at));
}

void append_zlib_stored(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> raw) {
    out.reserve(out.size() + zlib_stored_length(raw.size()));
    StoredZlibWriter writer(out, raw.size());
    writer.feed(raw.data(), raw.size());
    writer.finish();
}

std::vector<std::uint8_t> encode_png_stored(const std::uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) return {};
    const std::uint64_t raw_bytes = png_raw_length(width, height);
    if (raw_bytes > max_png_raw_bytes) return {};
    const std::uint64_t stream_bytes = zlib_stored_length(raw_bytes);
    const std::uint64_t file_bytes = sizeof png_signature + chunk_framing + ihdr_data_bytes +
                                     chunk_framing + stream_bytes + chunk_framing;

    std::vector<std::uint8_t> png;
    png.reserve(static_cast<std::size_t>(file_bytes));
    png.insert(png.end(), std::begin(png_signature), std::end(png_signature));

    std::vector<std::uint8_t> header;
    append_u32_big_endian(header, static_cast<std::uint32_t>(width));
    append_u32_big_endian(header, static_cast<std::uint32_t>(height));
    // Bit depth 8, colour type 6 (truecolour with alpha), compression, filter and interlace 0.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    write_png_chunk(png, "IHDR", header);

    // The IDAT chunk is framed in place rather than through write_png_chunk, so that the
    // pixels are copied once, straight from the caller's rows into the file bytes, and the
    // CRC is taken while those bytes are still in the cache. The bytes are the same.
    append_u32_big_endian(png, static_cast<std::uint32_t>(stream_bytes));
    std::size_t crc_done = png.size();
    std::uint32_t crc = 0;
    png.insert(png.end(), {'I', 'D', 'A', 'T'});
    const auto fold_into_crc = [&](std::size_t bytes) {
        crc = crc32_update(crc, png.data() + crc_done, bytes);
        crc_done += bytes;
    };
    StoredZlibWriter stream(png, raw_bytes);
    const std::uint8_t filter_none = 0;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        stream.feed(&filter_none, 1);
        stream.feed(rgba + row * row_bytes, row_bytes);
        const std::size_t waiting = png.size() - crc_done;
        if (waiting >= crc_batch_bytes) fold_into_crc(waiting - waiting % crc_batch_bytes);
    }
    stream.finish();
    fold_into_crc(png.size() - crc_done);
    append_u32_big_endian(png, crc);

    write_png_chunk(png, "IEND", {});
    assert(png.size() == file_bytes);
    return png;
}

bool write_png_file(const std::string& path, const std::uint8_t* rgba, int width, int height) {
    // A path with an embedded NUL would silently name another file.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const std::vector<std::uint8_t> png = encode_png_stored(rgba, width, height);
    if (png.empty()) return false;

    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) return false;
    struct stat opened {};
    // Only a regular file is ever removed after a failure: the path may name a device or a
    // pipe that this call must not delete.
    const bool regular = ::fstat(::fileno(file), &opened) == 0 && S_ISREG(opened.st_mode);
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    if (regular) remove_if_still_same_file(path, opened);
    return false;
}

}  // namespace agentdrive
