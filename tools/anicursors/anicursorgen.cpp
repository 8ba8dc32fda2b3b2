// anicursorgen <out-folder> [<source-file>]
//
// Draws the game library's eleven animated cursors and writes them as RIFF
// animated-cursor files (<name>.ani, 32 x 32, 8 bits per pixel) into the
// folder; with a source file, also writes them as a C++ source of byte
// arrays that the library builds in as its cursor resources. The output
// depends on nothing but this program: two runs give the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Not free to change: the mask is written with four bytes per row, which fits 32 pixels, and the
// pictures use coordinates made for this size.
constexpr int kSide = 32;

// Palette indexes; the palette itself is below.
enum Colour : uint8_t
{
    // Has to stay 0. An undrawn pixel is written with colour index 0, and only black together with
    // a set mask bit leaves the screen unchanged.
    Black,
    White,
    Yellow,
    Orange,
    Green,
    DarkGreen,
    LightBlue,
    Grey,
    Brown,
    Red,
    DarkRed,
    Blue,
    // Counts the colours and sizes the palette. A new colour goes before it, with its palette row
    // at the same position.
    kColours
};
// Red, green, blue; cursorFile turns the order round when it writes them.
const uint8_t kPalette[kColours][3] = {
    {0, 0, 0},       {255, 255, 255}, {250, 220, 80}, {235, 140, 40}, {80, 200, 80}, {30, 110, 40},
    {170, 215, 250}, {150, 150, 160}, {130, 80, 40},  {220, 50, 50},  {120, 20, 30}, {60, 110, 230},
};

// A picture: a colour per pixel and whether the pixel is drawn.
struct Canvas
{
    uint8_t colour[kSide][kSide] = {};
    bool drawn[kSide][kSide] = {};

    // Pixels outside the canvas are dropped, so shapes may run over the edge. A later shape paints
    // over an earlier one, which makes the drawing order part of each picture.
    void set(int x, int y, uint8_t c)
    {
        if (x < 0 || y < 0 || x >= kSide || y >= kSide)
            return;
        colour[y][x] = c;
        drawn[y][x] = true;
    }
    // The shape is tested at pixel centres: column 15 is asked about x = 15.5. A shape centred on
    // 15.5 is therefore symmetrical about column 15, and one centred on 15 lies between columns 14
    // and 15.
    template <class Inside> void fill(uint8_t c, Inside inside)
    {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (inside(x + 0.5, y + 0.5))
                    set(x, y, c);
    }
    // Both corners are included, so 1, 1, 3, 3 gives nine pixels. Corners in the wrong order draw
    // nothing.
    void rect(int x0, int y0, int x1, int y1, uint8_t c)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                set(x, y, c);
    }
    // Both radii must be above zero, since they are divided by.
    void ellipse(double cx, double cy, double rx, double ry, uint8_t c)
    {
        fill(c, [=](double x, double y)
             { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1.0; });
    }
    // A line of the given half width between two points.
    void line(double ax, double ay, double bx, double by, double half, uint8_t c)
    {
        fill(c,
             [=](double x, double y)
             {
                 const double dx = bx - ax, dy = by - ay;
                 const double len2 = dx * dx + dy * dy;
                 // t is the place on the line nearest to the pixel, 0 at a and 1 at b. Clamping it
                 // rounds off the ends, and two equal points give a dot instead of a division by
                 // zero. With half 0.6, a vertical line at x = 15 colours columns 14 and 15, each
                 // 0.5 away, while one at 15.5 colours column 15 alone.
                 double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
                 t = t < 0 ? 0 : t > 1 ? 1 : t;
                 const double ex = ax + t * dx - x, ey = ay + t * dy - y;
                 return ex * ex + ey * ey <= half * half;
             });
    }
    void polygon(const std::vector<std::pair<double, double>>& p, uint8_t c)
    {
        fill(c,
             [&](double x, double y)
             {
                 bool in = false;
                 // Counts the edges to the right of the point; an odd number means inside. j
                 // trails i by one, so the last point is joined to the first. An edge counts only
                 // if its ends lie on different sides of y, which leaves out horizontal edges and
                 // keeps the divisor from being zero.
                 for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
                     if ((p[i].second > y) != (p[j].second > y) &&
                         x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) +
                                 p[i].first)
                         in = !in;
                 return in;
             });
    }
    // A black edge around everything drawn, so the pointer reads on any
    // background.
    void outline()
    {
        bool edge[kSide][kSide] = {};
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                if (drawn[y][x])
                    continue;
                // Only the four side neighbours count, so corners stay open. A black neighbour
                // brings no edge, which keeps thin black parts such as the bug's legs thin. The
                // bounds are tested before the arrays are read.
                const int n[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& q : n)
                    if (q[0] >= 0 && q[1] >= 0 && q[0] < kSide && q[1] < kSide && drawn[q[1]][q[0]] &&
                        colour[q[1]][q[0]] != Black)
                        edge[y][x] = true;
            }
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (edge[y][x])
                    set(x, y, Black);
    }
};

// The pictures.
Canvas arrow()
{
    Canvas c;
    // The tip is the hot spot (3, 1). In row 1 the slanting side is at x = 3.47, short of the
    // centre 3.5, so no white pixel appears there; the outline blackens (3, 1) from the white
    // pixel below.
    c.polygon({{3, 1}, {3, 23}, {8, 18}, {12, 27}, {15, 26}, {11, 17}, {18, 17}}, White);
    c.outline();
    return c;
}

Canvas hand(bool pressed)
{
    Canvas c;
    const uint8_t skin = pressed ? Orange : Yellow;
    c.rect(1, 1, 5, 14, skin); // the pointing finger
    // The fingers take columns 6 to 8, 10 to 12 and 14 to 16. The free columns 9 and 13 are filled
    // by the outline above the palm and become the dark lines between them.
    for (int f = 0; f < 3; ++f)
        c.rect(6 + f * 4, pressed ? 10 : 7, 8 + f * 4, 14, skin); // the folded fingers
    c.ellipse(9, 17, 9, 7, skin);                                 // the palm
    if (pressed)
    {
        c.line(8, 1, 12, 3, 0.7, Red);
        c.line(9, 6, 13, 6, 0.7, Red);
    }
    c.outline();
    return c;
}

Canvas speech()
{
    Canvas c;
    c.ellipse(13, 9, 12, 8, White);
    c.polygon({{5, 13}, {3, 24}, {12, 15}}, White);
    c.rect(1, 1, 3, 3, White); // the corner the pointer clicks with
    c.outline();
    // The dots lie at columns 7 to 8, 13 to 14 and 19 to 20.
    for (int i = 0; i < 3; ++i)
        c.rect(7 + i * 6, 8, 8 + i * 6, 9, Black);
    return c;
}

Canvas ibeam()
{
    Canvas c;
    // The stem covers rows 4 to 25, so the hot spot (15, 14) is at its middle.
    c.rect(15, 4, 16, 25, White);
    c.rect(11, 3, 14, 4, White);
    c.rect(17, 3, 20, 4, White);
    c.rect(11, 25, 14, 26, White);
    c.rect(17, 25, 20, 26, White);
    c.outline();
    return c;
}

Canvas tongs()
{
    Canvas c;
    c.line(1, 1, 12, 22, 1.2, Green);
    c.line(1, 1, 22, 12, 1.2, Green);
    c.ellipse(15, 15, 4, 4, DarkGreen);
    c.outline();
    return c;
}

Canvas magnifier()
{
    Canvas c;
    c.line(21, 22, 28, 29, 2.0, Brown);
    // The rim covers the upper end of the handle, and the lens painted over it leaves a ring 2.5
    // wide. The hot spot is the shared centre (15, 16).
    c.ellipse(15, 16, 9, 9, Grey);
    c.ellipse(15, 16, 6.5, 6.5, LightBlue);
    c.outline();
    return c;
}

Canvas pickAxe()
{
    Canvas c;
    c.line(16, 3, 16, 30, 1.5, Brown);
    c.polygon({{2, 9}, {8, 3}, {15, 1}, {22, 3}, {29, 9}, {22, 6}, {15, 4}, {8, 6}}, Grey);
    c.outline();
    return c;
}

// A small pointer at the corner and a down arrow beside it that moves down
// in the second frame.
Canvas down(uint8_t colour, bool lower)
{
    Canvas c;
    c.polygon({{1, 1}, {1, 11}, {4, 8}, {11, 8}}, White);
    // Four rows is about all the room there is: the arrow's tip moves from 26 to 30 on a canvas of
    // 32 rows.
    const int dy = lower ? 4 : 0;
    c.rect(17, 8 + dy, 22, 17 + dy, colour);
    c.polygon({{12, 17.0 + dy}, {27, 17.0 + dy}, {19.5, 26.0 + dy}}, colour);
    c.outline();
    return c;
}

Canvas leaf()
{
    Canvas c;
    c.polygon({{15, 1}, {22, 8}, {24, 16}, {20, 24}, {15, 28}, {10, 24}, {6, 16}, {8, 8}}, Green);
    c.line(15, 2, 15, 30, 0.6, DarkGreen);
    c.line(15, 12, 20, 8, 0.5, DarkGreen);
    c.line(15, 18, 10, 13, 0.5, DarkGreen);
    c.outline();
    return c;
}

Canvas bug()
{
    Canvas c;
    c.line(15.5, 1, 15.5, 5, 0.6, DarkRed); // the feeler the pointer clicks with
    c.line(13, 6, 9, 2, 0.6, DarkRed);
    for (int i = 0; i < 3; ++i)
    {
        // The legs start 5 rows apart at the body but end 7 apart, at 10, 17 and 24, so they fan
        // out. They are drawn before the body, which covers their inner ends.
        c.line(15, 12.0 + i * 5, 6, 10.0 + i * 7, 0.7, Black);
        c.line(16, 12.0 + i * 5, 25, 10.0 + i * 7, 0.7, Black);
    }
    c.ellipse(15.5, 8, 3.5, 3, DarkRed);
    c.ellipse(15.5, 18, 6, 9, Red);
    c.line(15.5, 10, 15.5, 27, 0.5, DarkRed);
    c.outline();
    return c;
}

// The hot spot is in pixels from the top left corner. Both frames of an animated cursor are given
// the same one, so the click point does not jump.
struct Frame
{
    Canvas picture;
    int hotX;
    int hotY;
};

struct Cursor
{
    const char* name;
    // Also names the byte array in the written source, k101 for 101, so ids must be unique.
    int id;
    std::vector<Frame> frames;
    // A jiffy is a sixtieth of a second: 18 shows each frame for 0.3 seconds, 60 for a whole one.
    uint32_t jiffies; // per frame; 0 for a still cursor
};

// The written source gives its table the size kCursorResourceCount, so a cursor added here needs
// that count raised too; a table with more entries than its size does not compile.
std::vector<Cursor> cursors()
{
    return {
        {"cursor.ani", 101, {{arrow(), 3, 1}}, 0},
        {"click.ani", 102, {{hand(false), 1, 1}, {hand(true), 1, 1}}, 18},
        {"chat.ani", 103, {{speech(), 1, 1}}, 0},
        {"input.ani", 104, {{ibeam(), 15, 14}}, 0},
        {"pick.ani", 105, {{tongs(), 1, 1}}, 0},
        {"zoom.ani", 106, {{magnifier(), 15, 16}}, 0},
        {"mine.ani", 107, {{pickAxe(), 15, 1}}, 0},
        {"rdown.ani", 108, {{down(Red, false), 1, 1}, {down(Red, true), 1, 1}}, 18},
        {"grass.ani", 109, {{leaf(), 15, 1}}, 0},
        {"bug.ani", 110, {{bug(), 15, 1}}, 0},
        {"ldown.ani", 111, {{down(Blue, false), 1, 1}, {down(Blue, true), 1, 1}}, 60},
    };
}

// Little-endian writers.
void put16(std::vector<uint8_t>& b, uint32_t v)
{
    // Low byte first, and bits above the sixteenth are dropped: 0x1234 becomes 34 12.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putTag(std::vector<uint8_t>& b, const char* tag)
{
    // Takes exactly four characters and no NUL, which is why "seq " is written with its trailing
    // space.
    b.insert(b.end(), tag, tag + 4);
}
void putChunk(std::vector<uint8_t>& b, const char* tag, const std::vector<uint8_t>& body)
{
    putTag(b, tag);
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The filling byte is not counted in the size written
    // above.
    if (body.size() % 2)
        b.push_back(0);
}

// One frame as a cursor resource file: the directory, the bitmap header,
// the palette, the colour indexes and the mask, rows bottom up.
std::vector<uint8_t> cursorFile(const Frame& f)
{
    const uint32_t colourBytes = kSide * kSide;
    // One bit per pixel: 32 pixels fill 4 bytes, already the multiple of four that a bitmap row
    // needs, so 128 bytes in all.
    const uint32_t maskBytes = 4 * kSide;
    const uint32_t dibBytes = 40 + 256 * 4 + colourBytes + maskBytes;
    std::vector<uint8_t> b;
    put16(b, 0);
    put16(b, 2); // a cursor
    put16(b, 1);
    b.push_back(kSide);
    b.push_back(kSide);
    b.push_back(0); // 256 colours
    b.push_back(0);
    // In a cursor's directory entry the hot spot stands where an icon has its planes and bit
    // count.
    put16(b, uint32_t(f.hotX));
    put16(b, uint32_t(f.hotY));
    put32(b, dibBytes);
    // The bitmap's offset: 6 bytes of directory header and 16 of the single entry.
    put32(b, 22);
    put32(b, 40);
    put32(b, kSide);
    put32(b, kSide * 2); // colour rows and mask rows
    put16(b, 1);
    put16(b, 8);
    put32(b, 0);
    // 1024 + 128 = 1152 bytes of pixels; header and palette are not part of it, unlike in
    // dibBytes, which is 2216.
    put32(b, colourBytes + maskBytes);
    put32(b, 0);
    put32(b, 0);
    // The palette is announced as full, so all 256 entries must follow, though the pictures use
    // only the first few. The rest are filled with black.
    put32(b, 256);
    put32(b, 0);
    for (int i = 0; i < 256; ++i)
    {
        const uint8_t* rgb = i < kColours ? kPalette[i] : kPalette[Black];
        b.push_back(rgb[2]);
        b.push_back(rgb[1]);
        b.push_back(rgb[0]);
        b.push_back(0);
    }
    for (int y = kSide - 1; y >= 0; --y)
        for (int x = 0; x < kSide; ++x)
            b.push_back(f.picture.drawn[y][x] ? f.picture.colour[y][x] : 0);
    for (int y = kSide - 1; y >= 0; --y)
        for (int byte = 0; byte < 4; ++byte)
        {
            uint8_t bits = 0;
            // The leftmost pixel is the highest bit, and a set bit means transparent. An undrawn
            // pixel in column 10 sets 0x20 in the second byte.
            for (int bit = 0; bit < 8; ++bit)
                if (!f.picture.drawn[y][byte * 8 + bit])
                    bits |= uint8_t(0x80 >> bit);
            b.push_back(bits);
        }
    return b;
}

std::vector<uint8_t> aniFile(const Cursor& c)
{
    const uint32_t frames = uint32_t(c.frames.size());
    std::vector<uint8_t> anih;
    // The header's own size: nine values of 4 bytes.
    put32(anih, 36);
    put32(anih, frames);
    put32(anih, frames); // steps
    put32(anih, kSide);
    put32(anih, kSide);
    put32(anih, 8);
    put32(anih, 1);
    put32(anih, c.jiffies);
    // Bit 0 says that the frames are icon or cursor data, bit 1 that a sequence chunk is present.
    // It has to agree with the condition below that writes this chunk.
    put32(anih, frames > 1 ? 3 : 1); // pictures; a sequence when animated

    std::vector<uint8_t> body;
    putTag(body, "ACON");
    putChunk(body, "anih", anih);
    if (frames > 1)
    {
        std::vector<uint8_t> rate, seq;
        for (uint32_t i = 0; i < frames; ++i)
        {
            put32(rate, c.jiffies);
            put32(seq, i);
        }
        putChunk(body, "rate", rate);
        putChunk(body, "seq ", seq);
    }
    std::vector<uint8_t> list;
    // The list's type is part of its body and counts in its size: with one frame of 2238 bytes, 4
    // + 8 + 2238 = 2250.
    putTag(list, "fram");
    for (const Frame& f : c.frames)
        putChunk(list, "icon", cursorFile(f));
    putChunk(body, "LIST", list);

    std::vector<uint8_t> file;
    putTag(file, "RIFF");
    // Covers all that follows, the "ACON" tag included, but not the 8 bytes of tag and size: a
    // still cursor has 2306 here and is 2314 bytes long.
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps bytes of value 10 from being widened on Windows. A file that cannot be
    // opened makes the write do nothing and the result false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: anicursorgen <out-folder> [<source-file>]\n");
        return 2;
    }
    // The folder must exist already, since opening a file does not create it.
    const std::string folder = std::string(argv[1]) + "/";
    std::string source = "// Written by tools/anicursors/anicursorgen: the game library's animated\n"
                         "// cursors as its resources. Not edited by hand.\n"
                         "#include \"kscursordata.h\"\n\nnamespace ksc\n{\nnamespace\n{\n";
    // Collected apart from the arrays, because its lines refer to them and must come after all of
    // them.
    std::string table;
    for (const Cursor& c : cursors())
    {
        const std::vector<uint8_t> bytes = aniFile(c);
        // The first failure ends the run; cursors written before it stay in the folder and the
        // source is not written.
        if (!writeFile(folder + c.name, std::string(bytes.begin(), bytes.end())))
        {
            std::fprintf(stderr, "anicursorgen: cannot write %s%s\n", folder.c_str(), c.name);
            return 1;
        }
        source += "const unsigned char k" + std::to_string(c.id) + "[] = {";
        // Starts a new line before every 24th value, the first included.
        for (size_t i = 0; i < bytes.size(); ++i)
            source += (i % 24 ? " " : "\n    ") + std::to_string(bytes[i]) + ",";
        source += "\n};\n";
        table += "    {" + std::to_string(c.id) + ", k" + std::to_string(c.id) + ", sizeof k" +
                 std::to_string(c.id) + "},\n";
    }
    // The inner namespace is closed first, so the arrays stay private to the written source while
    // the table belongs to ksc.
    source += "} // namespace\n\nconst CursorResource kCursorResources[kCursorResourceCount] = {\n" + table +
              "};\n} // namespace ksc\n";
    if (argc == 3 && !writeFile(argv[2], source))
    {
        std::fprintf(stderr, "anicursorgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
