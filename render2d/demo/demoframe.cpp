// The demo frame, its images and the file writers.
#include "demoframe.h"

#include <cstdio>
#include <numbers>
#include <png.h>

#include "qfxfile.h"

namespace demo
{
namespace
{
// The one place this file opens files by name.
FILE* OpenForWriting(const std::string& path)
{
    // Binary mode keeps the image bytes as they are, and an existing file is emptied on opening.
    return std::fopen(_qfxDiskPath(path.c_str()), "wb");
}

// Low byte first, as TGA stores its sizes: 640 is 0x0280 and goes out as 80 02. Anything above 16
// bits is lost, which is why WriteTga refuses such sizes.
void putU16(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}
} // namespace

uint32_t TilePixel(int x, int y)
{
    // The remainder repeats the tile, so any coordinates from zero up work: (13, 2) falls on (5,
    // 2), the green upper right quadrant.
    const bool right = x % kTile >= kTile / 2, down = y % kTile >= kTile / 2;
    if (!right && !down)
        return 0xFFC00000;
    if (right && !down)
        return 0xFF00A000;
    if (!right)
        return 0xFF0040C0;
    return 0xFFF0F0F0;
}

bool WriteTga(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        pixels.size() != size_t(width) * size_t(height))
        return false;
    // Starts as 18 zero bytes to set the image type, then is cut back to 12 so that width, height,
    // depth and descriptor can be appended. These six bytes bring the header to 18 again.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2; // uncompressed true colour
    bytes.resize(12);
    putU16(bytes, width);
    putU16(bytes, height);
    bytes.push_back(32);
    bytes.push_back(0x28); // 8 alpha bits, top row first
    // 0xFFC00000 is written as 00 00 C0 FF.
    for (uint32_t p : pixels)
        for (int shift : {0, 8, 16, 24})
            bytes.push_back(uint8_t(p >> shift)); // B, G, R, A
    FILE* f = OpenForWriting(path);
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels)
{
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
        return false;
    FILE* f = OpenForWriting(path);
    if (!f)
        return false;
    // With no error handlers given, libpng reports a fatal error by jumping back to the setjmp
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Created before setjmp, so a jump back does not skip its destructor.
    std::vector<uint8_t> row(size_t(width) * 3);
    bool ok = png && info;
    // The first pass yields 0 and writes the image. A libpng error returns here with a non-zero
    // value and takes the else branch, so the cleanup below runs either way.
    if (ok && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                // The alpha byte is dropped: 0xFF203040 becomes 20 30 40.
                row[size_t(x) * 3] = uint8_t(p >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    else
        ok = false;
    // Either pointer may be null when creation failed, so each is passed on only if it exists.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return std::fclose(f) == 0 && ok;
}

bool WriteImages(const std::string& folder, Images* images)
{
    std::vector<uint32_t> logo(size_t(kLogoW) * kLogoH, kLogoInside);
    logo.front() = kLogoTopLeft;
    logo[kLogoW - 1] = kLogoTopRight;
    // The first pixel of the last row: 23 * 32 = 736.
    logo[size_t(kLogoH - 1) * kLogoW] = kLogoBottomLeft;
    logo.back() = kLogoBottomRight;

    std::vector<uint32_t> tile(size_t(kTile) * kTile);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            tile[size_t(y) * kTile + size_t(x)] = TilePixel(x, y);

    std::vector<uint32_t> turn(size_t(kTurnSize) * kTurnSize, kTurnOutside);
    // Pixels 7 to 12 leave a margin of seven on every side (7 + 6 + 7 = 20), so the middle stays
    // centred when the picture is turned.
    for (int y = 7; y < 13; ++y)
        for (int x = 7; x < 13; ++x)
            turn[size_t(y) * kTurnSize + size_t(x)] = kTurnMiddle;

    // The names are plain joins, so folder must end in a slash. They are set even if a write then
    // fails; the first failure skips the remaining files.
    images->logo = folder + "logo.tga";
    images->tile = folder + "tile.tga";
    images->turn = folder + "turn.tga";
    return WriteTga(images->logo, kLogoW, kLogoH, logo) && WriteTga(images->tile, kTile, kTile, tile) &&
           WriteTga(images->turn, kTurnSize, kTurnSize, turn);
}

void DrawFrame(ixgraphics* g, const Images& images)
{
    g->resetState();
    g->setClearColor(0xFF000000);
    g->fillRect(0, 0, kWidth, kHeight, kBackground);
    g->drawRect(kBorderLeft, kBorderTop, kBorderWidth, kBorderHeight, kBorder);

    // Pictures are drawn inside an item, relative to its origin.
    g->moveOrigin(kLogoX, kLogoY);
    g->drawImage(g->getImageId(images.logo.c_str()), 0, 0, -1, -1, 0, 0, -1, -1, nullptr);
    // moveOrigin adds to the current origin, so the opposite move brings it back for everything
    // drawn after.
    g->moveOrigin(-kLogoX, -kLogoY);
    // An item's background: the tile over the whole item.
    g->fillImage(g->getImageId(images.tile.c_str()), kTileAreaX, kTileAreaY, kTileAreaW, kTileAreaH, 0, 0, 0,
                 0, -1, -1, 0);

    // Keeps the clip that was in force. Without the setClip below, the turned picture and the
    // panel, which lie outside the text rectangle, would be cut away.
    RECT saved;
    g->intersectClip(&saved, kTextClipLeft, kTextClipTop, kTextClipRight, kTextClipBottom);
    g->setFont("DejaVu Sans Mono", -1, 16, 0, 0, 0, 0xFFFFFFFF, 1);
    g->drawString("ixgraphics draws this line past the edge of its clip", kTextClipLeft + 8, kTextClipTop + 4,
                  0, 0, kTextColour);
    g->setFont("宋体", -1, 20, 0, 0, 0, 0xFFFFFFFF, 1);
    g->drawString("二维渲染：文字、图片、线条与填充，超出裁剪的部分不画", kTextClipLeft + 4,
                  kTextClipTop + 24, 0, 0, kChineseColour);
    g->setClip(saved.left, saved.top, saved.right, saved.bottom);

    const int cx = kTurnX + kTurnSize / 2, cy = kTurnY + kTurnSize / 2;
    const float angle = std::numbers::pi_v<float> / 4;
    g->rotateAt(cx, cy, angle);
    g->drawImage(g->getImageId(images.turn.c_str()), kTurnX, kTurnY, -1, -1, 0, 0, -1, -1, nullptr);
    // Turning back by the same angle about the same centre (410, 70) keeps the panel below
    // upright.
    g->rotateAt(cx, cy, -angle);

    const float alpha = g->setAlpha(kPanelAlpha);
    g->fillRect(kPanelX, kPanelY, kPanelW, kPanelH, 0xFFFFFFFF);
    // setAlpha answered the earlier value, which is put back so the half opacity applies to the
    // panel alone.
    g->setAlpha(alpha);

    g->renderToScreen(0);
}
} // namespace demo
