#include "render/brush_tip_bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

#include "foundation/byte_io.h"
#include "foundation/file_io.h"
#include "render/channel_units_internal.h"

namespace tarnwick {

namespace {

constexpr uint64_t bmp_header_bytes = 54;  // file header (14) and the info header's first 40
constexpr uint32_t bmp_min_info_header_bytes = 40;
// Rows are read from a file in blocks of about this many bytes (at least one row).
constexpr uint64_t row_block_bytes = 256 * 1024;

// The header fields the format's rules look at, in file order.
struct BmpHeader {
    uint8_t signature[2] = {0, 0};
    uint32_t data_offset = 0;
    uint32_t info_size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
};

bool read_u16(ByteReader& reader, uint16_t* value) {
    uint8_t low = 0;
    uint8_t high = 0;
    if (!reader.read_u8(&low) || !reader.read_u8(&high)) return false;
    *value = static_cast<uint16_t>(low | (high << 8));
    return true;
}

bool read_header_fields(const uint8_t* bytes, BmpHeader* header) {
    ByteReader reader{bytes, bmp_header_bytes, 0};
    // The stored file size and the reserved field are not trusted or needed.
    uint32_t stored_file_size = 0;
    uint32_t reserved = 0;
    return reader.read_u8(&header->signature[0]) && reader.read_u8(&header->signature[1]) &&
           reader.read_u32(&stored_file_size) && reader.read_u32(&reserved) &&
           reader.read_u32(&header->data_offset) && reader.read_u32(&header->info_size) &&
           reader.read_i32(&header->width) && reader.read_i32(&header->height) &&
           read_u16(reader, &header->planes) && read_u16(reader, &header->bits) &&
           reader.read_u32(&header->compression);
}

// Where the pixels of an accepted file lie and how they are laid out.
struct BmpLayout {
    int32_t width = 0;
    int32_t rows = 0;  // |height|
    bool top_down = false;
    uint32_t bytes_per_pixel = 0;
    uint64_t stride = 0;  // bytes per stored row, a multiple of 4
    uint64_t data_offset = 0;

    uint64_t pixel_count() const {
        return static_cast<uint64_t>(width) * static_cast<uint64_t>(rows);
    }
};

// Checks the header of a file of `file_size` bytes against every rule of the accepted format,
// including that all rows fit in the file. No product can overflow: sides are below 2^31 and
// the row count is compared by division.
bool parse_bmp_header(const uint8_t* bytes, uint64_t file_size, BmpLayout* layout) {
    BmpHeader header;
    if (file_size < bmp_header_bytes || !fits_file_limit(file_size) ||
        !read_header_fields(bytes, &header)) {
        return false;
    }
    if (header.signature[0] != 'B' || header.signature[1] != 'M') return false;
    if (header.info_size < bmp_min_info_header_bytes ||
        file_size < static_cast<uint64_t>(header.info_size) + 14) {
        return false;
    }
    const int32_t width = header.width;
    const int32_t height = header.height;
    if (width <= 0 || height == 0 || header.planes != 1 ||
        (header.bits != 24 && header.bits != 32) || header.compression != 0) {
        return false;
    }
    const uint64_t data_offset = header.data_offset;
    // |INT32_MIN| does not fit an int32; so many rows could never fit the file anyway.
    if (height == std::numeric_limits<int32_t>::min()) return false;
    const uint32_t bytes_per_pixel = header.bits / 8u;
    const uint64_t stride =
        (static_cast<uint64_t>(bytes_per_pixel) * static_cast<uint64_t>(width) + 3u) &
        ~static_cast<uint64_t>(3);
    const int32_t rows = height < 0 ? -height : height;
    if (data_offset > file_size) return false;
    if (static_cast<uint64_t>(rows) > (file_size - data_offset) / stride) return false;
    layout->width = width;
    layout->rows = rows;
    layout->top_down = height < 0;
    layout->bytes_per_pixel = bytes_per_pixel;
    layout->stride = stride;
    layout->data_offset = data_offset;
    return true;
}

// A BMP held in memory.
class MemorySource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint64_t size() const { return bytes_.size(); }

    // The n bytes at offset, or null when they are not all there.
    const uint8_t* read(uint64_t offset, uint64_t n) {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return nullptr;
        return bytes_.data() + offset;
    }

private:
    std::span<const uint8_t> bytes_;
};

// A BMP read from a regular file with positioned reads into one reused buffer.
class FileSource {
public:
    explicit FileSource(const std::string& path) {
        // Non-blocking so that opening a FIFO cannot hang; regular files ignore the flag, and
        // anything else is refused below.
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor_ < 0) return;
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
            close_file();
            return;
        }
        size_ = static_cast<uint64_t>(status.st_size);
    }
    ~FileSource() { close_file(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool is_open() const { return descriptor_ >= 0; }
    uint64_t size() const { return size_; }

    // The n bytes at offset, or null when they cannot all be read (the file shrank, or a read
    // failed). Throws std::bad_alloc when the buffer cannot grow.
    const uint8_t* read(uint64_t offset, uint64_t n) {
        if (offset > size_ || n > size_ - offset) return nullptr;
        if (buffer_.size() < n) buffer_.resize(static_cast<std::size_t>(n));
        uint64_t done = 0;
        while (done < n) {
            const ssize_t got =
                ::pread(descriptor_, buffer_.data() + done, static_cast<std::size_t>(n - done),
                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return nullptr;
            done += static_cast<uint64_t>(got);
        }
        return buffer_.data();
    }

private:
    void close_file() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

    int descriptor_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> buffer_;
};

// Reads and checks the header, lets `prepare` refuse the layout or size its outputs, then hands
// every stored row to `convert_row` (output row, top first; the row's bytes). Rows are read in
// file order, in blocks, so a file is read once from front to back.
template <typename Source, typename Prepare, typename ConvertRow>
bool read_bmp(Source& source, Prepare&& prepare, ConvertRow&& convert_row) {
    const uint8_t* header = source.read(0, bmp_header_bytes);
    BmpLayout layout;
    if (header == nullptr || !parse_bmp_header(header, source.size(), &layout)) return false;
    if (!prepare(layout)) return false;
    const uint64_t rows = static_cast<uint64_t>(layout.rows);
    const uint64_t rows_per_block = std::max<uint64_t>(1, row_block_bytes / layout.stride);
    for (uint64_t first = 0; first < rows; first += rows_per_block) {
        const uint64_t count = std::min(rows_per_block, rows - first);
        const uint8_t* block =
            source.read(layout.data_offset + first * layout.stride, count * layout.stride);
        if (block == nullptr) return false;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t file_row = first + i;
            const uint64_t output_row = layout.top_down ? file_row : rows - 1 - file_row;
            convert_row(layout, static_cast<std::size_t>(output_row), block + i * layout.stride);
        }
    }
    return true;
}

// Runs `read` over the file at `path` or the bytes given; an allocation failure anywhere is a
// refusal like any other.
template <typename Read>
bool with_source(const std::string& path, Read&& read) {
    try {
        FileSource source(path);
        return source.is_open() && read(source);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <typename Read>
bool with_source(std::span<const uint8_t> bytes, Read&& read) {
    try {
        MemorySource source(bytes);
        return read(source);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Pixel x of a stored row, as R, G, B, A.
struct Pixel {
    uint8_t r, g, b, a;
};

Pixel pixel_at(const BmpLayout& layout, const uint8_t* row, std::size_t x) {
    const uint8_t* p = row + x * layout.bytes_per_pixel;
    return {p[2], p[1], p[0], layout.bytes_per_pixel == 4 ? p[3] : uint8_t{255}};
}

// Decodes the picture into `values_per_pixel` values of T per pixel, top row first, after
// `accept` has seen (and not refused) the header's layout. `convert` fills one pixel's values.
// `image` and `layout` are replaced only on success.
template <typename T, typename Source, typename Accept, typename Convert>
bool decode_image(Source& source, std::size_t values_per_pixel, Accept&& accept, Convert&& convert,
                  BmpLayout* layout, std::vector<T>* image) {
    std::vector<T> decoded;
    BmpLayout accepted;
    const bool ok = read_bmp(
        source,
        [&](const BmpLayout& candidate) {
            if (!accept(candidate)) return false;
            accepted = candidate;
            decoded.resize(static_cast<std::size_t>(candidate.pixel_count()) * values_per_pixel);
            return true;
        },
        [&](const BmpLayout& candidate, std::size_t output_row, const uint8_t* row) {
            const std::size_t w = static_cast<std::size_t>(candidate.width);
            T* out = decoded.data() + output_row * w * values_per_pixel;
            for (std::size_t x = 0; x < w; ++x) {
                convert(pixel_at(candidate, row, x), out + x * values_per_pixel);
            }
        });
    if (!ok) return false;
    *layout = accepted;
    *image = std::move(decoded);
    return true;
}

bool accept_any(const BmpLayout&) {
    return true;
}

template <typename Source>
bool decode_rgba(Source& source, int32_t* width, int32_t* height, std::vector<uint8_t>* rgba) {
    if (width == nullptr || height == nullptr || rgba == nullptr) return false;
    BmpLayout layout;
    const auto convert = [](const Pixel& p, uint8_t* out) {
        out[0] = p.r;
        out[1] = p.g;
        out[2] = p.b;
        out[3] = p.a;
    };
    if (!decode_image(source, 4, accept_any, convert, &layout, rgba)) return false;
    *width = layout.width;
    *height = layout.rows;
    return true;
}

template <typename Source>
bool decode_gray8(Source& source, int32_t channel_mode, int32_t* width, int32_t* height,
                  std::vector<uint8_t>* gray) {
    if (width == nullptr || height == nullptr || gray == nullptr) return false;
    BmpLayout layout;
    const auto convert = [channel_mode](const Pixel& p, uint8_t* out) {
        *out = coverage_byte(bmp_pixel_coverage(p.r, p.g, p.b, p.a, channel_mode));
    };
    if (!decode_image(source, 1, accept_any, convert, &layout, gray)) return false;
    *width = layout.width;
    *height = layout.rows;
    return true;
}

// Builds from a coverage grid, refusing a picture that leaves no ink.
bool build_inked_tip(int32_t width, int32_t height, const std::vector<float>& coverage,
                     const SdfTipBuildOptions& options, SdfBrushTip* tip) {
    return coverage_has_ink(coverage, options) &&
           build_sdf_tip(width, height, coverage, options, tip);
}

template <typename Source>
bool decode_tip(Source& source, const SdfTipBuildOptions& options, SdfBrushTip* tip) {
    if (tip == nullptr) return false;
    // The side limits are known from the header: a picture too large for a tip is refused
    // before its pixels are read or memory is reserved for them.
    const auto accept = [&options](const BmpLayout& layout) {
        return sdf_tip_size_allowed(layout.width, layout.rows, options);
    };
    const auto convert = [&options](const Pixel& p, float* out) {
        *out = static_cast<float>(bmp_pixel_coverage(p.r, p.g, p.b, p.a, options.channel_mode));
    };
    BmpLayout layout;
    std::vector<float> coverage;
    return decode_image(source, 1, accept, convert, &layout, &coverage) &&
           build_inked_tip(layout.width, layout.rows, coverage, options, tip);
}

}  // namespace

double bmp_pixel_coverage(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int32_t channel_mode) {
    double value = 0.0;
    if (channel_mode == channel_mode_alpha) {
        value = channel_unit(a);
    } else {
        const double mean = (channel_unit(r) + channel_unit(g) + channel_unit(b)) / 3.0;
        value = channel_mode == channel_mode_brightness ? mean : 1.0 - mean;
    }
    return std::clamp(value, 0.0, 1.0);
}

uint8_t coverage_byte(double coverage) {
    // Written so that a NaN reads as 0.
    const double clamped = coverage > 0.0 ? (coverage < 1.0 ? coverage : 1.0) : 0.0;
    return static_cast<uint8_t>(static_cast<int>(clamped * 255.0 + 0.5));
}

bool load_bmp_rgba(const std::string& path, int32_t* width, int32_t* height,
                   std::vector<uint8_t>* rgba) {
    return with_source(path,
                       [&](auto& source) { return decode_rgba(source, width, height, rgba); });
}

bool load_bmp_rgba(std::span<const uint8_t> file, int32_t* width, int32_t* height,
                   std::vector<uint8_t>* rgba) {
    return with_source(file,
                       [&](auto& source) { return decode_rgba(source, width, height, rgba); });
}

bool build_sdf_tip_from_bmp(const std::string& path, const SdfTipBuildOptions& options,
                            SdfBrushTip* tip) {
    return with_source(path, [&](auto& source) { return decode_tip(source, options, tip); });
}

bool build_sdf_tip_from_bmp(std::span<const uint8_t> file, const SdfTipBuildOptions& options,
                            SdfBrushTip* tip) {
    return with_source(file, [&](auto& source) { return decode_tip(source, options, tip); });
}

bool load_bmp_as_gray8(const std::string& path, int32_t channel_mode, int32_t* width,
                       int32_t* height, std::vector<uint8_t>* gray) {
    return with_source(path, [&](auto& source) {
        return decode_gray8(source, channel_mode, width, height, gray);
    });
}

bool load_bmp_as_gray8(std::span<const uint8_t> file, int32_t channel_mode, int32_t* width,
                       int32_t* height, std::vector<uint8_t>* gray) {
    return with_source(file, [&](auto& source) {
        return decode_gray8(source, channel_mode, width, height, gray);
    });
}

bool build_sdf_tip_from_gray8(int32_t width, int32_t height, const uint8_t* bytes, uint64_t length,
                              const SdfTipBuildOptions& options, SdfBrushTip* tip) {
    if (bytes == nullptr || tip == nullptr) return false;
    // Sizes the builder would refuse are refused before a grid is made for them.
    if (!sdf_tip_size_allowed(width, height, options)) return false;
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (length < count) return false;
    try {
        std::vector<float> coverage(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < coverage.size(); ++i) {
            coverage[i] = static_cast<float>(bytes[i]) / 255.0f;
        }
        return build_inked_tip(width, height, coverage, options, tip);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tarnwick
