// gameassets FOLDER: writes the sample game's pictures and sound into FOLDER:
// logo.tga (a 64 x 48 badge), photo.jpg (a 64 x 48 sky over a field),
// spin.gif (a 32 x 32 animation of four frames), chime.wav (a short tone),
// and for the gallery page digits.tga (the number display's digits),
// icon.tga and cover.tga (an icon and its cool-down cover); and the world's
// ground and figures (modelassets.cpp), and the HUD's pictures
// (hudassets.cpp).
// The colours are flat where the end-to-end test probes them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <gif_lib.h>
#include <jpeglib.h>

#include "qfxdiskname.h"
#include <string>
#include <vector>

#include "hudassets.h"
#include "imagewriters.h"
#include "modelassets.h"

namespace
{
using gameassets::Bytes;

using gameassets::put16;
using gameassets::put32;
using gameassets::writeBytes;

// The badge: a red field with a yellow frame 4 pixels wide.
constexpr int kLogoW = 64, kLogoH = 48;
uint32_t logoPixel(int x, int y)
{
    const bool frame = x < 4 || y < 4 || x >= kLogoW - 4 || y >= kLogoH - 4;
    return frame ? 0xFFF0D020u : 0xFFC03020u;
}

bool writeTga(const std::string& path)
{
    return gameassets::writeTga(path, kLogoW, kLogoH, logoPixel);
}

// The gallery's digits for the number display: a strip of the ten digits
// 0 to 9 from top to bottom, each 12 x 20, drawn as seven yellow segments
// (2 pixels thick) on a dark ground.
constexpr int kDigitW = 12, kDigitH = 20;
uint32_t digitPixel(int x, int y)
{
    // Segments a (top), b (top right), c (bottom right), d (bottom), e
    // (bottom left), f (top left), g (middle) of each digit.
    static const char* const kSegments[10] = {"abcdef", "bc",     "abged", "abgcd",   "fgbc",
                                              "afgcd",  "afgedc", "abc",   "abcdefg", "abcdfg"};
    const int digit = y / kDigitH, ly = y % kDigitH;
    const bool top = ly >= 2 && ly < 4, middle = ly >= 9 && ly < 11, bottom = ly >= 16 && ly < 18;
    const bool upper = ly >= 2 && ly < 11, lower = ly >= 9 && ly < 18;
    const bool across = x >= 2 && x < 10, left = x >= 2 && x < 4, right = x >= 8 && x < 10;
    bool on = false;
    for (const char* s = kSegments[digit]; *s; ++s)
        switch (*s)
        {
        case 'a':
            on |= top && across;
            break;
        case 'b':
            on |= upper && right;
            break;
        case 'c':
            on |= lower && right;
            break;
        case 'd':
            on |= bottom && across;
            break;
        case 'e':
            on |= lower && left;
            break;
        case 'f':
            on |= upper && left;
            break;
        case 'g':
            on |= middle && across;
            break;
        }
    return on ? 0xFFFFD040u : 0xFF101010u;
}

bool writeDigits(const std::string& path)
{
    return gameassets::writeTga(path, kDigitW, kDigitH * 10, digitPixel);
}

// The gallery's icon: a blue square with a white diamond, 32 x 32; its
// cool-down cover: the same size, black at half opacity.
constexpr int kIconSize = 32;
uint32_t iconPixel(int x, int y)
{
    const bool diamond = std::abs(x - 16) + std::abs(y - 16) < 10;
    return diamond ? 0xFFFFFFFFu : 0xFF2060C0u;
}
uint32_t coverPixel(int, int)
{
    return 0x80000000u;
}

bool writeIcon(const std::string& path)
{
    return gameassets::writeTga(path, kIconSize, kIconSize, iconPixel);
}
bool writeCover(const std::string& path)
{
    return gameassets::writeTga(path, kIconSize, kIconSize, coverPixel);
}

// The photo: a flat sky-blue upper half over a green lower half.
constexpr int kPhotoW = 64, kPhotoH = 48;
bool writeJpeg(const std::string& path)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kPhotoW;
    info.image_height = kPhotoH;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(kPhotoW * 3);
    while (info.next_scanline < info.image_height)
    {
        const bool sky = info.next_scanline < kPhotoH / 2;
        for (int x = 0; x < kPhotoW; ++x)
        {
            row[size_t(x) * 3] = sky ? 0x60 : 0x30;
            row[size_t(x) * 3 + 1] = sky ? 0xA0 : 0x90;
            row[size_t(x) * 3 + 2] = sky ? 0xE0 : 0x30;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const Bytes bytes(out, out + size);
    std::free(out);
    return writeBytes(path, bytes);
}

int gifWrite(GifFileType* gif, const GifByteType* bytes, int n)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// Four frames of a white quarter turning round a dark square, looping.
constexpr int kSpin = 32;
bool writeGif(const std::string& path)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif)
        return false;
    EGifSetGifVersion(gif, true);
    GifColorType colours[4] = {{0x20, 0x20, 0x30}, {0xFF, 0xFF, 0xFF}, {0x40, 0xC0, 0x40}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, kSpin, kSpin, 2, 0, map);
    GifFreeMapObject(map);
    // Loop for ever.
    const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof app, app);
    EGifPutExtensionBlock(gif, sizeof loop, loop);
    EGifPutExtensionTrailer(gif);
    for (int frame = 0; frame < 4; ++frame)
    {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = 15; // hundredths of a second
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, kSpin, kSpin, false, nullptr);
        std::vector<GifPixelType> line(kSpin);
        for (int y = 0; y < kSpin; ++y)
        {
            for (int x = 0; x < kSpin; ++x)
            {
                const bool right = x >= kSpin / 2, down = y >= kSpin / 2;
                const int quarter = right ? (down ? 2 : 1) : (down ? 3 : 0);
                const bool edge = x < 2 || y < 2 || x >= kSpin - 2 || y >= kSpin - 2;
                line[size_t(x)] = edge ? 2 : (quarter == frame ? 1 : 0);
            }
            EGifPutLine(gif, line.data(), kSpin);
        }
    }
    EGifCloseFile(gif, &error);
    return writeBytes(path, out);
}

// A 0.3 s chime: 880 Hz fading out, 22050 Hz 16-bit mono PCM.
bool writeWav(const std::string& path)
{
    constexpr int kRate = 22050;
    constexpr int kSamples = kRate * 3 / 10;
    Bytes b;
    auto tag = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    put32(b, 36 + kSamples * 2);
    tag("WAVE");
    tag("fmt ");
    put32(b, 16);
    put16(b, 1); // PCM
    put16(b, 1); // mono
    put32(b, kRate);
    put32(b, kRate * 2);
    put16(b, 2);
    put16(b, 16);
    tag("data");
    put32(b, kSamples * 2);
    for (int i = 0; i < kSamples; ++i)
    {
        const double t = double(i) / kRate;
        const double fade = 1.0 - double(i) / kSamples;
        const auto v = int16_t(std::lround(12000.0 * fade * std::sin(2.0 * M_PI * 880.0 * t)));
        put16(b, uint16_t(v));
    }
    return writeBytes(path, b);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: gameassets FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    struct Job
    {
        const char* name;
        bool (*write)(const std::string&);
    };
    const Job jobs[] = {{"logo.tga", writeTga},   {"photo.jpg", writeJpeg},    {"spin.gif", writeGif},
                        {"chime.wav", writeWav},  {"digits.tga", writeDigits}, {"icon.tga", writeIcon},
                        {"cover.tga", writeCover}};
    int status = 0;
    for (const Job& job : jobs)
        if (!job.write(folder + job.name))
        {
            std::fprintf(stderr, "gameassets: cannot write %s%s\n", folder.c_str(), job.name);
            status = 1;
        }
    if (!gameassets::writeModels(folder))
        status = 1;
    if (!gameassets::writeHud(folder))
        status = 1;
    return status;
}
