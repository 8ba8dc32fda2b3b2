// Encodes the decoder's fixtures and decodes them with libjpeg.
#include "jpeg_fixtures.h"

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace jpegfix
{
namespace
{
// A linear congruential step modulo 2^32. The low eight bits are dropped because they repeat with
// short periods, which leaves a 24-bit result: state 1 becomes 1015568748 and returns 3967065.
uint32_t next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The range is enforced before the cast, because converting a double outside 0 to 255 to uint8_t
// is undefined. Fractions are cut off, so 254.9 gives 254.
uint8_t clampByte(double v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// libjpeg reports errors through a long jump back to the caller.
struct ErrorJump
{
    // Must stay the first member: onError gets a pointer to this part and casts it back to the
    // whole ErrorJump.
    jpeg_error_mgr pub;
    jmp_buf jump;
};
// libjpeg requires that error_exit does not return, so control jumps to the setjmp of encode or
// decodeRgb565, which must still be on the stack.
void onError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}
void quiet(j_common_ptr, int) {}
void quietOutput(j_common_ptr) {}

void setErrors(ErrorJump& err)
{
    // Fills in the whole handler table, so the three replacements have to come after it.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = quiet;
    err.pub.output_message = quietOutput;
}
} // namespace

Image synthetic(int width, int height, int channels, uint32_t seed)
{
    Image im{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
    uint32_t state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
            {
                // Odd channels ramp from left to right and even ones from top to bottom; channel 2
                // then gets a diagonal ramp instead.
                double v = 255.0 * (c % 2 ? double(x) / width : double(y) / height);
                if (c == 2)
                    v = 255.0 * (x + y) / (width + height);
                // Integer division decides the band: height 48 gives rows 17 to 23, while height 9
                // asks for y > 3 and y < 4 and so has no noise.
                if (y > height / 3 && y < height / 2)
                    v = double(next(state) & 255); // noise band
                if ((x / 7 + y / 5) % 4 == 0 && x > width / 2)
                    v = c == 1 ? 250 : 10; // hard-edged boxes
                im.samples[(size_t(y) * width + x) * channels + c] = clampByte(v);
            }
    return im;
}

Image noise(int width, int height, int channels, uint32_t seed)
{
    Image im{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
    uint32_t state = seed;
    for (uint8_t& s : im.samples)
        s = uint8_t(next(state));
    return im;
}

Image photo(int width, int height, int channels, uint32_t seed)
{
    Image im{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
    uint32_t state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double fx = double(x) / width, fy = double(y) / height;
            // The parts add up to at most 70 + 25 + 30 + 8 = 133 either side of 128, that is -5 to
            // 261, so clampByte is needed at the extremes.
            const double base = 128 + 70 * std::sin(fx * 5.1 + fy * 2.3) * std::cos(fy * 4.7 - fx);
            const double detail = 25 * std::sin(x * 0.31) * std::sin(y * 0.27);
            for (int c = 0; c < channels; ++c)
            {
                const double grain = double(int(next(state) % 17) - 8);
                const double tint = 30 * std::sin(fx * 3 + c * 2.1);
                im.samples[(size_t(y) * width + x) * channels + c] = clampByte(base + detail + tint + grain);
            }
        }
    return im;
}

std::vector<uint8_t> encode(const Image& image, const Options& options)
{
    // Zeroed, so that jpeg_destroy_compress finds null pointers if an error jumps out before
    // creation has finished.
    jpeg_compress_struct info{};
    ErrorJump err;
    setErrors(err);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    info.err = &err.pub;
    // Returns 0 when set and 1 when onError jumps here. It has to precede the first libjpeg call
    // that can fail.
    if (setjmp(err.jump))
    {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = image.channels;
    info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : (image.channels == 4 ? JCS_CMYK : JCS_RGB);
    // Reads the input colour space and resets the coding parameters, so it follows the lines above
    // and precedes every override below.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, options.forceBaseline ? TRUE : FALSE);
    info.comp_info[0].h_samp_factor = options.lumaH;
    info.comp_info[0].v_samp_factor = options.lumaV;
    for (int c = 1; c < info.num_components; ++c)
    {
        info.comp_info[c].h_samp_factor = options.chromaH;
        info.comp_info[c].v_samp_factor = options.chromaV;
    }
    for (int c = 0; c < info.num_components && c < 4; ++c)
        if (options.ids[c])
            info.comp_info[c].component_id = options.ids[c];
    info.restart_interval = unsigned(options.restartInterval);
    info.arith_code = options.arithmetic ? TRUE : FALSE;
    info.optimize_coding = FALSE;
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t(image.width) * image.channels;
    while (info.next_scanline < info.image_height)
    {
        // The cast only satisfies libjpeg's non-const row type; the compressor reads the samples
        // and does not write them.
        JSAMPROW row = const_cast<JSAMPROW>(image.samples.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_finish_compress has by now stored the final buffer and length in out and outSize.
    // libjpeg allocated that buffer with malloc and leaves it to the caller, hence the copy and
    // the free.
    std::vector<uint8_t> file(out, out + outSize);
    std::free(out);
    return file;
}

// On failure out may already hold a size and some decoded rows, so callers must look at the result
// first.
bool decodeRgb565(const uint8_t* file, size_t size, bool fast, bool fancy, Rgb565& out)
{
    jpeg_decompress_struct info{};
    ErrorJump err;
    setErrors(err);
    info.err = &err.pub;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // These settings come after jpeg_read_header, which sets the decompression defaults and would
    // overwrite them.
    info.out_color_space = JCS_RGB565;
    info.dct_method = fast ? JDCT_IFAST : JDCT_ISLOW;
    info.do_fancy_upsampling = fancy ? TRUE : FALSE;
    info.dither_mode = JDITHER_NONE;
    jpeg_start_decompress(&info);
    // The output size is settled by jpeg_start_decompress, so it is read only now.
    out.width = int(info.output_width);
    out.height = int(info.output_height);
    out.pixels.resize(size_t(out.width) * out.height);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(out.pixels.data() + size_t(info.output_scanline) * out.width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The walk expects from to be at a marker and segments to follow one another directly; a byte
// other than FF there ends it with npos. The default of 2 steps over SOI.
size_t findMarker(const std::vector<uint8_t>& file, uint8_t code, size_t from)
{
    size_t pos = from;
    while (pos + 1 < file.size())
    {
        if (file[pos] != 0xFF)
            return npos;
        const uint8_t c = file[pos + 1];
        if (c == code)
            return pos;
        // SOI, EOI and TEM carry no length field, so only their two bytes are skipped.
        if (c == 0xD8 || c == 0xD9 || c == 0x01)
        {
            pos += 2;
            continue;
        }
        if (pos + 3 >= file.size())
            return npos;
        // The big-endian length counts its own two bytes but not the marker: FF DB 00 43 advances
        // by 2 + 67 = 69.
        pos += 2 + ((size_t(file[pos + 2]) << 8) | file[pos + 3]);
        if (c == 0xDA) // the entropy-coded data follows; stop at the scan
            return npos;
    }
    return npos;
}
} // namespace jpegfix
