// builtinimg: draws the runtime's built-in images and writes them out twice:
// as TGA files under the output folder (named as inside the runtime, without
// "RC:/") and as one C++ source that embeds the same bytes, registers each
// image as a built-in resource under its type and number, and lists them in
// loading order for the window start.
//
// Usage: builtinimg OUTPUT_FOLDER OUTPUT_SOURCE
//
// Everything is drawn from integer arithmetic and fixed tables, so two runs
// write the same bytes. Images are uncompressed 32-bit TGA, rows top down.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Pixels = std::vector<uint32_t>; // A<<24 | R<<16 | G<<8 | B

struct Canvas
{
    int w = 0;
    int h = 0;
    Pixels px;
    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}
    void set(int x, int y, uint32_t c)
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            px[size_t(y) * size_t(w) + size_t(x)] = c;
    }
    uint32_t get(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// Normal, hovered and pressed looks.
enum class Look { Normal, Over, Pressed };

struct Palette
{
    uint32_t face, border, light, mark;
};

Palette paletteOf(Look look)
{
    switch (look)
    {
    case Look::Over: return {0xFFD8E4F0, 0xFF5A7896, 0xFFF4F8FC, 0xFF2A4866};
    case Look::Pressed: return {0xFFA8B0B8, 0xFF4A5058, 0xFFC0C8D0, 0xFF101418};
    default: return {0xFFCCD0D4, 0xFF80868C, 0xFFECEEF0, 0xFF303438};
    }
}

constexpr uint32_t kTrack = 0xFFE6E8EA;
constexpr uint32_t kTrackEdge = 0xFFB4B8BC;
constexpr int kThick = 16; // across a scroll bar
constexpr int kCap = 4;    // ends of the track and of the thumb

// Horizontal pieces; vertical ones are these turned (x along the bar).
Canvas track(int len, bool start, bool end)
{
    Canvas c(len, kThick);
    for (int y = 0; y < kThick; ++y)
        for (int x = 0; x < len; ++x)
        {
            const bool edge = y == 0 || y == kThick - 1 || (start && x == 0) || (end && x == len - 1);
            c.set(x, y, edge ? kTrackEdge : kTrack);
        }
    return c;
}

// The thumb: part 1 its start cap, 2 its body, 3 its grip, 4 its end cap.
Canvas thumb(int part, Look look)
{
    const Palette p = paletteOf(look);
    const int len = part == 1 || part == 4 ? kCap : kThick;
    Canvas c(len, kThick);
    for (int y = 1; y < kThick - 1; ++y)
        for (int x = 0; x < len; ++x)
        {
            const bool edgeY = y == 1 || y == kThick - 2;
            const bool edgeX = (part == 1 && x == 0) || (part == 4 && x == len - 1);
            // Rounded corners: the cap's corner pixel stays clear.
            if (edgeY && edgeX)
                continue;
            uint32_t col = edgeY || edgeX ? p.border : (y == 2 ? p.light : p.face);
            if (part == 3 && y >= 5 && y <= kThick - 6 && (x == 5 || x == 8 || x == 11))
                col = p.mark;
            c.set(x, y, col);
        }
    return c;
}

// An arrow button; the arrow points to the start (left) or the end (right).
Canvas arrow(bool toEnd, Look look)
{
    const Palette p = paletteOf(look);
    Canvas c(kThick, kThick);
    for (int y = 0; y < kThick; ++y)
        for (int x = 0; x < kThick; ++x)
        {
            const bool edge = x == 0 || y == 0 || x == kThick - 1 || y == kThick - 1;
            c.set(x, y, edge ? p.border : (y == 1 || x == 1 ? p.light : p.face));
        }
    // A triangle 4 pixels deep, 7 high, centred.
    for (int i = 0; i < 4; ++i)
    {
        const int x = toEnd ? 6 + i : 9 - i;
        for (int y = 4 + i; y <= 10 - i; ++y)
            c.set(x, y, p.mark);
    }
    if (look == Look::Pressed) // the face sinks by one pixel
    {
        Canvas moved = c;
        for (int y = 2; y < kThick - 1; ++y)
            for (int x = 2; x < kThick - 1; ++x)
                moved.set(x, y, c.get(x - 1, y - 1));
        return moved;
    }
    return c;
}

Canvas turned(const Canvas& c)
{
    Canvas t(c.h, c.w);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            t.set(y, x, c.get(x, y));
    return t;
}

constexpr int kBox = 13;

Canvas checkbox(bool checked)
{
    Canvas c(kBox, kBox);
    for (int y = 0; y < kBox; ++y)
        for (int x = 0; x < kBox; ++x)
        {
            const bool edge = x == 0 || y == 0 || x == kBox - 1 || y == kBox - 1;
            c.set(x, y, edge ? 0xFF808080 : 0xFFFFFFFF);
        }
    if (checked)
    {
        // A tick: down from (3,6) to (5,8), then up to (9,4), two pixels thick.
        const int pts[][2] = {{3, 6}, {4, 7}, {5, 8}, {6, 7}, {7, 6}, {8, 5}, {9, 4}};
        for (const auto& pt : pts)
        {
            c.set(pt[0], pt[1], 0xFF202020);
            c.set(pt[0], pt[1] + 1, 0xFF202020);
        }
    }
    return c;
}

Canvas radio(bool checked)
{
    Canvas c(kBox, kBox);
    // Squared distances from the centre pixel (6, 6), so no floating point.
    for (int y = 0; y < kBox; ++y)
        for (int x = 0; x < kBox; ++x)
        {
            const int d2 = (x - 6) * (x - 6) + (y - 6) * (y - 6);
            if (d2 > 38)
                continue;
            uint32_t col = d2 > 25 ? 0xFF808080 : 0xFFFFFFFF;
            if (checked && d2 <= 6)
                col = 0xFF202020;
            c.set(x, y, col);
        }
    return c;
}

std::vector<uint8_t> tga(const Canvas& c)
{
    std::vector<uint8_t> out(18, 0);
    out[2] = 2; // uncompressed true colour
    out[12] = uint8_t(c.w);
    out[13] = uint8_t(c.w >> 8);
    out[14] = uint8_t(c.h);
    out[15] = uint8_t(c.h >> 8);
    out[16] = 32;
    out[17] = 0x28; // 8 alpha bits, rows top down
    for (uint32_t v : c.px)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v >> 16));
        out.push_back(uint8_t(v >> 24));
    }
    return out;
}

struct Image
{
    std::string name; // without "RC:/"
    unsigned id;
    const char* type;
    Canvas canvas;
};

const char kLookSuffix[] = {'c', 'n', 'o'};
const Look kLooks[] = {Look::Pressed, Look::Normal, Look::Over};

// In loading order, with the numbers and types the runtime finds them by.
std::vector<Image> allImages()
{
    std::vector<Image> v;
    v.push_back({"radio.tga", 1138, "BUTNIMG", radio(false)});
    v.push_back({"radio_p.tga", 1137, "BUTNIMG", radio(true)});
    v.push_back({"checkbox.tga", 1136, "BUTNIMG", checkbox(false)});
    v.push_back({"checkbox_p.tga", 1135, "BUTNIMG", checkbox(true)});

    for (int vertical = 0; vertical < 2; ++vertical)
    {
        const char* type = vertical ? "SCROLLY" : "SCROLLX";
        const std::string dir = vertical ? "y/" : "x/";
        auto orient = [&](Canvas c) { return vertical ? turned(c) : c; };
        const unsigned bg = vertical ? 1176 : 1093;
        v.push_back({dir + "bg_1.tga", bg, type, orient(track(kCap, true, false))});
        v.push_back({dir + "bg_2.tga", bg + 1, type, orient(track(kThick, false, false))});
        v.push_back({dir + "bg_3.tga", bg + 2, type, orient(track(kCap, false, true))});
        unsigned id = vertical ? 1182 : 1099;
        for (int part = 1; part <= 4; ++part)
            for (int l = 0; l < 3; ++l)
                v.push_back({dir + "mid" + std::to_string(part) + "_" + kLookSuffix[l] + ".tga", id++, type,
                             orient(thumb(part, kLooks[l]))});
        // Arrows: toward the start (left, up) and toward the end (right, down).
        const char* startName = vertical ? "up" : "left";
        const char* endName = vertical ? "down" : "right";
        const unsigned startId = vertical ? 1194 : 1170;
        const unsigned endId = vertical ? 1179 : 1173;
        for (int l = 0; l < 3; ++l)
            v.push_back({dir + startName + "_" + kLookSuffix[l] + ".tga", startId + unsigned(l), type,
                         orient(arrow(false, kLooks[l]))});
        for (int l = 0; l < 3; ++l)
            v.push_back({dir + endName + "_" + kLookSuffix[l] + ".tga", endId + unsigned(l), type,
                         orient(arrow(true, kLooks[l]))});
    }
    return v;
}

bool writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: builtinimg OUTPUT_FOLDER OUTPUT_SOURCE\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::string src =
        "// Written by tools/builtinimg at build time; do not edit.\n"
        "#include <cstddef>\n\n#include \"builtinimages.h\"\n#include \"lumofile.h\"\n\nnamespace\n{\n";
    std::string rows;
    std::string regs;
    int n = 0;
    for (const Image& img : allImages())
    {
        const std::vector<uint8_t> bytes = tga(img.canvas);
        if (!writeBytes(folder / img.name, std::string(bytes.begin(), bytes.end())))
        {
            std::fprintf(stderr, "builtinimg: cannot write %s\n", (folder / img.name).c_str());
            return 1;
        }
        const std::string var = "kImage" + std::to_string(n++);
        src += "const unsigned char " + var + "[] = {";
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            if (i % 20 == 0)
                src += "\n   ";
            src += " " + std::to_string(bytes[i]) + ",";
        }
        src += "\n};\n";
        regs += "const LumoResource r" + var + "(" + std::to_string(img.id) + ", \"" + img.type + "\", " + var +
                ", sizeof " + var + ");\n";
        rows += "    {\"RC:/" + img.name + "\", " + std::to_string(img.id) + ", \"" + img.type + "\"},\n";
    }
    src += "\n" + regs + "\nconst BuiltinImage kImages[] = {\n" + rows + "};\n} // namespace\n\n";
    src += "const BuiltinImage* builtinImages(size_t* count)\n{\n    *count = sizeof kImages / sizeof kImages[0];\n"
           "    return kImages;\n}\n";
    if (!writeBytes(argv[2], src))
    {
        std::fprintf(stderr, "builtinimg: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
