// Image information and texture creation from files in memory, on the null
// device, with fixtures made at test time.
#include <algorithm>
#include <string>

#include "texdevice.h"

using texfix::Bytes;

namespace
{
// Magenta with a zero alpha byte. The keyed test expects it to match opaque magenta from a 24-bit
// file, so the match there is on colour and the alpha byte does not have to agree.
constexpr D3DCOLOR kKey = 0x00FF00FF;

// One fixture file and the information a reader must give for it. The initialisers fill
// D3DXIMAGE_INFO in its own field order: width, height, depth, levels, format, resource type, file
// format.
struct InfoCase
{
    const char* name;
    Bytes file;
    D3DXIMAGE_INFO expected;
};

// Builds the files anew on each call, so the information test and the creation test work from the
// same table. A reader that gains a pixel format needs a row here to be covered by both.
std::vector<InfoCase> InfoCases()
{
    const auto pic = texfix::Pattern(5, 3);
    std::vector<InfoCase> cases;
    // Seven levels is the full chain for 64 x 16, because the longer side halves 64, 32, 16, 8, 4,
    // 2, 1.
    cases.push_back({"DDS DXT1 with 7 levels",
                     texfix::DdsRandom(D3DFMT_DXT1, D3DRTYPE_TEXTURE, 64, 16, 1, 7),
                     {64, 16, 1, 7, D3DFMT_DXT1, D3DRTYPE_TEXTURE, D3DXIFF_DDS}});
    cases.push_back({"DDS cube",
                     texfix::DdsRandom(D3DFMT_A8R8G8B8, D3DRTYPE_CUBETEXTURE, 8, 8, 1, 4),
                     {8, 8, 1, 4, D3DFMT_A8R8G8B8, D3DRTYPE_CUBETEXTURE, D3DXIFF_DDS}});
    // One level although a side of 8 would allow four, so the count has to come from the file and
    // not from the dimensions.
    cases.push_back({"DDS volume",
                     texfix::DdsRandom(D3DFMT_L8, D3DRTYPE_VOLUMETEXTURE, 4, 2, 8, 1),
                     {4, 2, 8, 1, D3DFMT_L8, D3DRTYPE_VOLUMETEXTURE, D3DXIFF_DDS}});
    cases.push_back({"DDS half floats",
                     texfix::DdsRandom(D3DFMT_A16B16G16R16F, D3DRTYPE_TEXTURE, 2, 2, 1, 2),
                     {2, 2, 1, 2, D3DFMT_A16B16G16R16F, D3DRTYPE_TEXTURE, D3DXIFF_DDS}});
    cases.push_back({"TGA 24-bit RLE",
                     texfix::Tga(10, 24, 5, 3, 0, texfix::TgaPixels(pic, 5, 3, 3, false, true)),
                     {5, 3, 1, 1, D3DFMT_R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_TGA}});
    // Descriptor 0x28 joins 0x20, top row first, with 0x08, eight alpha bits. The pixel helper is
    // told the same row order, and the two must agree or the picture turns upside down.
    cases.push_back({"TGA 32-bit",
                     texfix::Tga(2, 32, 5, 3, 0x28, texfix::TgaPixels(pic, 5, 3, 4, true, false)),
                     {5, 3, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_TGA}});
    // A palettised file is reported as D3DFMT_P8, the format of its indices, whatever format the
    // created texture ends up with.
    cases.push_back({"TGA colour-mapped",
                     texfix::Tga(1, 8, 2, 1, 0, Bytes{0, 1}, {0xFF0000, 0x00FF00}),
                     {2, 1, 1, 1, D3DFMT_P8, D3DRTYPE_TEXTURE, D3DXIFF_TGA}});
    cases.push_back({"TGA grey",
                     texfix::Tga(3, 8, 2, 1, 0, Bytes{10, 20}),
                     {2, 1, 1, 1, D3DFMT_L8, D3DRTYPE_TEXTURE, D3DXIFF_TGA}});
    cases.push_back({"BMP 8-bit",
                     texfix::Bmp(8, 3, 2, {0x102030, 0x405060}, {{0, 1, 0}, {1, 1, 0}}),
                     {3, 2, 1, 1, D3DFMT_P8, D3DRTYPE_TEXTURE, D3DXIFF_BMP}});
    cases.push_back({"BMP 24-bit",
                     texfix::Bmp(24, 1, 1, {}, {{1, 2, 3}}),
                     {1, 1, 1, 1, D3DFMT_R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_BMP}});
    // The fourth byte of a 32-bit BMP pixel is not reported as alpha, hence X8R8G8B8 here where
    // the 32-bit TGA gives A8R8G8B8.
    cases.push_back({"BMP 32-bit",
                     texfix::Bmp(32, 1, 1, {}, {{1, 2, 3, 4}}),
                     {1, 1, 1, 1, D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_BMP}});
    cases.push_back({"PNG with alpha",
                     texfix::Png(pic, 5, 3, PNG_FORMAT_BGRA),
                     {5, 3, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_PNG}});
    cases.push_back({"PNG colour",
                     texfix::Png(pic, 5, 3, PNG_FORMAT_BGR),
                     {5, 3, 1, 1, D3DFMT_R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_PNG}});
    cases.push_back({"PNG grey",
                     texfix::Png(pic, 5, 3, PNG_FORMAT_GRAY),
                     {5, 3, 1, 1, D3DFMT_L8, D3DRTYPE_TEXTURE, D3DXIFF_PNG}});
    // 17 x 9 is no multiple of JPEG's 8 x 8 blocks, so a size rounded up to whole blocks would
    // show. Colour JPEG is reported with 32 bits, unlike the 24-bit formats above.
    cases.push_back({"JPEG colour",
                     texfix::Jpeg(texfix::Pattern(17, 9), 17, 9, false),
                     {17, 9, 1, 1, D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_JPG}});
    cases.push_back({"JPEG grey",
                     texfix::Jpeg(texfix::Pattern(8, 8), 8, 8, true),
                     {8, 8, 1, 1, D3DFMT_L8, D3DRTYPE_TEXTURE, D3DXIFF_JPG}});
    return cases;
}

// Uses EXPECT throughout, so one wrong field does not hide the others. The name is streamed
// because the callers check many files inside a single test.
void ExpectInfo(const D3DXIMAGE_INFO& got, const D3DXIMAGE_INFO& want, const char* name)
{
    EXPECT_EQ(got.Width, want.Width) << name;
    EXPECT_EQ(got.Height, want.Height) << name;
    EXPECT_EQ(got.Depth, want.Depth) << name;
    EXPECT_EQ(got.MipLevels, want.MipLevels) << name;
    EXPECT_EQ(got.Format, want.Format) << name;
    EXPECT_EQ(got.ResourceType, want.ResourceType) << name;
    EXPECT_EQ(got.ImageFileFormat, want.ImageFileFormat) << name;
}

// Shifts first and masks after, since >> binds tighter than &. For an A8R8G8B8 texel a shift of 16
// gives red, 8 green and 0 blue: Channel(0xFF3080C0, 8) is 0x80.
uint32_t Channel(uint32_t c, int shift)
{
    return c >> shift & 0xFF;
}
} // namespace

TEST(TexInfo, EachReaderReportsWhatItsFileHolds)
{
    for (const InfoCase& c : InfoCases())
    {
        // Starts from zero, so a width, height, depth or level count that the call leaves unset
        // cannot match the table by chance.
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), UINT(c.file.size()), &info), D3D_OK)
            << c.name;
        ExpectInfo(info, c.expected, c.name);
    }
}

TEST(TexInfo, NoDataIsAnInvalidCall)
{
    // Left unset because each call below has to fail and nothing reads it.
    D3DXIMAGE_INFO info;
    const uint8_t byte = 0;
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(nullptr, 10, &info), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(&byte, 0, &info), D3DERR_INVALIDCALL);
    // The single byte is no image either, yet the missing output must be reported as an invalid
    // call, not as the invalid data that unreadable files give.
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(&byte, 1, nullptr), D3DERR_INVALIDCALL);
}

using TexLoad = TexDevice;

// Cube and volume files go through the 2D loader here as well. One level is requested, but the
// information must still carry the file's own count, such as 7 for the first case.
TEST_F(TexLoad, EveryReaderCreatesATextureWithTheFilesInformation)
{
    for (const InfoCase& c : InfoCases())
    {
        IDirect3DTexture9* t = nullptr;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(
            Load(c.file, &t, 0, 0, 1, D3DFMT_UNKNOWN, 0, D3DX_DEFAULT, D3DX_DEFAULT, D3DPOOL_MANAGED, &info),
            D3D_OK)
            << c.name;
        ExpectInfo(info, c.expected, c.name);
        // Width and height were passed as 0, which takes the file's size: 5 x 3 stays 5 x 3 and is
        // not rounded to powers of two. The format is left out because it may differ from the
        // reported one; P8, for instance, becomes X8R8G8B8.
        D3DSURFACE_DESC desc;
        ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, c.expected.Width) << c.name;
        EXPECT_EQ(desc.Height, c.expected.Height) << c.name;
        t->Release();
    }
}

// The blocks are random, so a level that was decoded and encoded again, or rebuilt from the one
// above, would not match the file.
TEST_F(TexLoad, DxtFileKeptAsDxtKeepsItsBlocksInEveryLevel)
{
    const Bytes file = texfix::DdsRandom(D3DFMT_DXT1, D3DRTYPE_TEXTURE, 64, 16, 1, 7);
    // DXT1 stores 8 bytes per 4 x 4 block, with at least one block each way. 64 x 16 is 16 x 4
    // blocks or 512 bytes, 32 x 8 is 8 x 2 or 128, and the last three levels need one block each.
    const UINT sizes[] = {512, 128, 32, 16, 8, 8, 8};
    // As the file has them, or the whole chain (the engine's 0), which is
    // the same seven levels here.
    const std::pair<UINT, D3DPOOL> loads[] = {
        {D3DX_FROM_FILE, D3DPOOL_MANAGED}, {0, D3DPOOL_MANAGED}, {0, D3DPOOL_SYSTEMMEM}};
    for (const auto& [levels, pool] : loads)
    {
        IDirect3DTexture9* t = nullptr;
        // A colour key and a point filter are passed on purpose: neither may make the loader
        // unpack blocks that it can copy as they are.
        ASSERT_EQ(
            Load(file, &t, 0, 0, levels, D3DFMT_UNKNOWN, kKey, D3DX_FILTER_POINT, D3DX_FILTER_NONE, pool),
            D3D_OK);
        ASSERT_EQ(t->GetLevelCount(), 7u);
        // Pixel data starts after the 4-byte magic and the 124-byte DDS header, and the levels
        // follow one another without gaps.
        size_t at = 128;
        for (UINT l = 0; l < 7; ++l)
        {
            D3DSURFACE_DESC desc;
            ASSERT_EQ(t->GetLevelDesc(l, &desc), D3D_OK);
            EXPECT_EQ(desc.Format, D3DFMT_DXT1);
            const Bytes level = LevelBytes(t, l);
            // Checked with ASSERT because the comparison below reads as many bytes from the file
            // as the level holds; a larger level would run past the end.
            ASSERT_EQ(level.size(), sizes[l]) << "level " << l;
            EXPECT_TRUE(std::equal(level.begin(), level.end(), file.begin() + long(at))) << "level " << l;
            at += sizes[l];
        }
        t->Release();
    }
}

TEST_F(TexLoad, DefaultPoolIsFilledThroughSystemMemoryAndUpdateTexture)
{
    const Bytes file = texfix::DdsRandom(D3DFMT_DXT5, D3DRTYPE_TEXTURE, 16, 16, 1, 5);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(file, &t, 0, 0, 0, D3DFMT_UNKNOWN, 0, D3DX_DEFAULT, D3DX_DEFAULT, D3DPOOL_DEFAULT),
              D3D_OK);
    // The null device logs its calls. Matching the object as well as the kind ties the update to
    // the texture that was handed back, not to the temporary one.
    bool updated = false;
    for (const D3D9NullCall& c : *D3D9NullLog(m_device))
        updated = updated || (c.kind == D3D9_CALL_UPDATETEXTURE && c.object == t);
    EXPECT_TRUE(updated);
    // The one extra object is the texture itself, so this has to be counted before it is released.
    // A leaked staging texture would make it 2.
    EXPECT_EQ(Extra(), 1) << "the system-memory copy is released";
    t->Release();
}

TEST_F(TexLoad, ColourKeyMakesTheKeyColourTransparentBlack)
{
    // A 24-bit TGA, bottom row first, with magenta in two places.
    std::vector<uint32_t> pic = texfix::Pattern(4, 2);
    // Indices 1 and 6 are column 1 of the top row and column 2 of the bottom row. Having one in
    // each row also catches a key applied to rows in the wrong order.
    pic[1] = 0xFFFF00FF;
    pic[6] = 0xFFFF00FF;
    // Red is 0xFE instead of 0xFF, one step away, so the key has to match exactly and not within a
    // tolerance.
    pic[2] = 0xFFFE00FF; // near the key: kept
    const Bytes file = texfix::Tga(2, 24, 4, 2, 0, texfix::TgaPixels(pic, 4, 2, 3, false, false));
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(file, &t, 0, 0, 1, D3DFMT_UNKNOWN, kKey), D3D_OK);
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8) << "a keyed 24-bit file gains alpha";
    const std::vector<uint32_t> texels = Texels(t, 0);
    // Keyed texels must be zero in all four channels, not just in alpha. The others can be
    // compared with the pattern directly only because it is opaque, as the 24-bit file stores no
    // alpha.
    for (size_t i = 0; i < pic.size(); ++i)
        EXPECT_EQ(texels[i], i == 1 || i == 6 ? 0u : pic[i]) << "texel " << i;
    t->Release();

    // Without the key colour in the picture the file's format is kept.
    const Bytes plain =
        texfix::Tga(2, 24, 4, 2, 0, texfix::TgaPixels(texfix::Pattern(4, 2), 4, 2, 3, false, false));
    // The key is still passed, so it is the presence of the colour in the picture, not the
    // argument, that decides whether alpha is added.
    ASSERT_EQ(Load(plain, &t, 0, 0, 1, D3DFMT_UNKNOWN, kKey), D3D_OK);
    t->GetLevelDesc(0, &desc);
    // R8G8B8 in the file becomes X8R8G8B8 in the texture: the colours are the same, with a filler
    // byte in place of alpha.
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    t->Release();
}

TEST_F(TexLoad, TgaFormsAllGiveTheSamePicture)
{
    const UINT w = 6, h = 3;
    // This pattern is not opaque, so the 32-bit forms also prove that alpha is carried through.
    std::vector<uint32_t> pic = texfix::Pattern(w, h, 3, false);
    // Texels 2 to 4 of the first row get one colour, which stays inside the row of six. The fill
    // value is a reference into the range itself, which is harmless because the first write stores
    // the same value back.
    std::fill(pic.begin() + 2, pic.begin() + 5, pic[2]); // a run for the packets
    // What the 24-bit forms must give: the same colours with alpha set to 0xFF, since those files
    // have no alpha to read.
    std::vector<uint32_t> opaque = pic;
    for (uint32_t& c : opaque)
        c |= 0xFF000000u;
    // Each row reversed, for the file stored right to left. Reading it by its descriptor must undo
    // the reversal and give the original picture.
    std::vector<uint32_t> mirrored = pic;
    for (UINT y = 0; y < h; ++y)
        std::reverse(mirrored.begin() + y * w, mirrored.begin() + (y + 1) * w);
    // The expected picture is held by pointer because several cases share one; the vectors are
    // locals of the test and outlive the table.
    struct Case
    {
        const char* name;
        Bytes file;
        const std::vector<uint32_t>* expected;
    };
    // The descriptor byte combines 0x08 for eight alpha bits, 0x10 for right to left and 0x20 for
    // top row first, so 0x38 is all three. In each case it has to describe how the pixel helper
    // laid out the bytes.
    const Case cases[] = {
        {"raw 32 bottom first", texfix::Tga(2, 32, w, h, 0x08, texfix::TgaPixels(pic, w, h, 4, false, false)),
         &pic},
        {"raw 32 top first", texfix::Tga(2, 32, w, h, 0x28, texfix::TgaPixels(pic, w, h, 4, true, false)),
         &pic},
        {"RLE 32 bottom first", texfix::Tga(10, 32, w, h, 0x08, texfix::TgaPixels(pic, w, h, 4, false, true)),
         &pic},
        {"RLE 32 top first", texfix::Tga(10, 32, w, h, 0x28, texfix::TgaPixels(pic, w, h, 4, true, true)),
         &pic},
        {"raw 24", texfix::Tga(2, 24, w, h, 0, texfix::TgaPixels(pic, w, h, 3, false, false)), &opaque},
        {"RLE 24 top first", texfix::Tga(10, 24, w, h, 0x20, texfix::TgaPixels(pic, w, h, 3, true, true)),
         &opaque},
        {"32 right to left",
         texfix::Tga(2, 32, w, h, 0x38, texfix::TgaPixels(mirrored, w, h, 4, true, false)), &pic},
    };
    for (const Case& c : cases)
    {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(Load(c.file, &t, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK) << c.name;
        EXPECT_EQ(Texels(t, 0), *c.expected) << c.name;
        t->Release();
    }
}

TEST_F(TexLoad, SixteenBitTgaAndColourMapsAndGrey)
{
    // 16-bit: 1-bit alpha, 5 bits per colour.
    const Bytes sixteen = texfix::Tga(2, 16, 2, 1, 0x21, Bytes{0x1F, 0x80, 0xE0, 0x03});
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(sixteen, &t, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_EQ(Texels(t, 0), (std::vector<uint32_t>{0xFF0000FF, 0x0000FF00}));
    t->Release();

    // Colour-mapped, run-length packed: a run of entry 1, then entry 0.
    const Bytes mapped = texfix::Tga(9, 8, 3, 1, 0x20, Bytes{0x81, 1, 0x00, 0}, {0x112233, 0x445566});
    PALETTEENTRY palette[256]{};
    ASSERT_EQ(Load(mapped, &t, 0, 0, 1, D3DFMT_A8R8G8B8, 0, D3DX_DEFAULT, D3DX_DEFAULT, D3DPOOL_MANAGED,
                   nullptr, palette),
              D3D_OK);
    EXPECT_EQ(Texels(t, 0), (std::vector<uint32_t>{0xFF445566, 0xFF445566, 0xFF112233}));
    // The three channels of the entry differ, so a palette filled in the file's blue-first order
    // would fail here.
    EXPECT_EQ(palette[1].peRed, 0x44);
    EXPECT_EQ(palette[1].peGreen, 0x55);
    EXPECT_EQ(palette[1].peBlue, 0x66);
    t->Release();

    // 16-bit map entries without alpha bits in the descriptor: opaque,
    // whatever their top bit.
    Bytes map16 = texfix::Tga(1, 8, 1, 1, 0x20, Bytes{0x00, 0x7C, 0});
    map16[1] = 1;  // colour map present
    map16[5] = 1;  // one entry
    map16[7] = 16; // of 16 bits
    ASSERT_EQ(Load(map16, &t, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_EQ(Texels(t, 0), (std::vector<uint32_t>{0xFFFF0000}));
    t->Release();

    const Bytes grey = texfix::Tga(3, 8, 2, 1, 0x20, Bytes{0x10, 0xF0});
    // Relies on the fixture's default arguments. Grey has a texture format of its own, so the
    // bytes must arrive unchanged instead of being spread over three channels.
    ASSERT_EQ(Load(grey, &t), D3D_OK);
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_L8);
    EXPECT_EQ(LevelBytes(t, 0), (Bytes{0x10, 0xF0}));
    t->Release();
}

TEST_F(TexLoad, PalettisedBmpGivesItsColoursAndPalette)
{
    // Bottom row first: the file's first row is the picture's last.
    const Bytes file = texfix::Bmp(8, 3, 2, {0x102030, 0x405060}, {{0, 1, 0}, {1, 1, 0}});
    IDirect3DTexture9* t = nullptr;
    PALETTEENTRY palette[256]{};
    ASSERT_EQ(Load(file, &t, 0, 0, 1, D3DFMT_UNKNOWN, 0, D3DX_DEFAULT, D3DX_DEFAULT, D3DPOOL_MANAGED, nullptr,
                   palette),
              D3D_OK);
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    // With no format requested, the indices are resolved into colours; the palette is returned
    // separately to callers that pass an array for it.
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(Texels(t, 0), (std::vector<uint32_t>{0xFF405060, 0xFF405060, 0xFF102030, 0xFF102030, 0xFF405060,
                                                   0xFF102030}));
    EXPECT_EQ(palette[0].peRed, 0x10);
    EXPECT_EQ(palette[1].peBlue, 0x60);
    t->Release();
}

TEST_F(TexLoad, ThirtyByThirtyPngAskedForAtThirtyTwoIsScaled)
{
    // Red columns 0 to 13, blue ones from 14.
    std::vector<uint32_t> pic(30 * 30);
    // The edge at column 14 is placed so that it falls inside one target column after scaling; see
    // the mixed texel below.
    for (UINT y = 0; y < 30; ++y)
        for (UINT x = 0; x < 30; ++x)
            pic[y * 30 + x] = x < 14 ? 0xFFFF0000 : 0xFF0000FF;
    const Bytes file = texfix::Png(pic, 30, 30, PNG_FORMAT_BGRA);
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(
        Load(file, &t, 32, 32, 1, D3DFMT_A8R8G8B8, 0, D3DX_FILTER_BOX, D3DX_DEFAULT, D3DPOOL_MANAGED, &info),
        D3D_OK);
    EXPECT_EQ(info.Width, 30u) << "the information is the file's";
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    // These must stop the test on failure, since the indices below go up to the last row of a 32 x
    // 32 picture.
    ASSERT_EQ(desc.Width, 32u);
    ASSERT_EQ(desc.Height, 32u);
    std::vector<uint32_t> texels = Texels(t, 0);
    EXPECT_EQ(texels[0], 0xFFFF0000u);
    EXPECT_EQ(texels[31], 0xFF0000FFu);
    EXPECT_EQ(texels[31 * 32], 0xFFFF0000u);
    // Column 14 covers the edge.
    const uint32_t mid = texels[14];
    EXPECT_GT(Channel(mid, 16), 0u);
    EXPECT_GT(Channel(mid, 0), 0u);
    t->Release();

    // Point sampling takes one texel or the other, never a mix.
    ASSERT_EQ(Load(file, &t, 32, 32, 1, D3DFMT_A8R8G8B8, 0, D3DX_FILTER_POINT), D3D_OK);
    texels = Texels(t, 0);
    for (uint32_t c : texels)
        EXPECT_TRUE(c == 0xFFFF0000u || c == 0xFF0000FFu) << std::hex << c;
    t->Release();

    // No filter: the picture stays as it is, with transparent black beyond it.
    ASSERT_EQ(Load(file, &t, 32, 32, 1, D3DFMT_A8R8G8B8, 0, D3DX_FILTER_NONE), D3D_OK);
    texels = Texels(t, 0);
    // Column 29 is the last of the picture, column 30 lies to its right, and index 30 * 32 is the
    // first texel of the first row below it.
    EXPECT_EQ(texels[29], 0xFF0000FFu);
    EXPECT_EQ(texels[30], 0u);
    EXPECT_EQ(texels[30 * 32], 0u);
    t->Release();
}

TEST_F(TexLoad, MipLevelsZeroBuildsTheChainDownToOneTexel)
{
    // 16 x 4: levels 16x4, 8x2, 4x1, 2x1, 1x1. Columns alternate black and
    // white, so the box filter gives grey from the second level on.
    std::vector<uint32_t> pic(16 * 4);
    // The width is even, so the parity of the index equals the parity of the column and the
    // stripes line up from row to row.
    for (UINT i = 0; i < pic.size(); ++i)
        pic[i] = i % 2 ? 0xFFFFFFFF : 0xFF000000;
    const Bytes file = texfix::Png(pic, 16, 4, PNG_FORMAT_BGRA);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(file, &t, 0, 0, 0, D3DFMT_A8R8G8B8), D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 5u);
    // The height reaches 1 at the third level and stays there while the width goes on halving.
    const UINT widths[] = {16, 8, 4, 2, 1}, heights[] = {4, 2, 1, 1, 1};
    for (UINT l = 0; l < 5; ++l)
    {
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(l, &desc);
        EXPECT_EQ(desc.Width, widths[l]);
        EXPECT_EQ(desc.Height, heights[l]);
    }
    // Averaging 0 and 255 gives 127.5, which has to be rounded to 127 or 128. The tolerance of 1
    // also covers rounding again at each further level. One channel is enough, as the picture is
    // grey.
    for (UINT l = 1; l < 5; ++l)
        for (uint32_t c : Texels(t, l))
            EXPECT_NEAR(double(Channel(c, 8)), 127.5, 1.0) << "level " << l;
    t->Release();

    // The mip filter NONE averages nothing: one texel of each block.
    ASSERT_EQ(Load(file, &t, 0, 0, 0, D3DFMT_A8R8G8B8, 0, D3DX_DEFAULT, D3DX_FILTER_NONE), D3D_OK);
    for (UINT l = 1; l < 5; ++l)
        for (uint32_t c : Texels(t, l))
            EXPECT_TRUE(c == 0xFF000000u || c == 0xFFFFFFFFu) << "level " << l;
    t->Release();
}

TEST_F(TexLoad, CubeDdsLoadsSixFaces)
{
    // The filler is called for each face and level and writes blue, green, red, alpha. Blue is
    // face * 40, at most 200 for face 5, so it fits a byte and tells the faces apart: face 2 reads
    // as 0xFF221150.
    const Bytes file = texfix::Dds(D3DFMT_A8R8G8B8, D3DRTYPE_CUBETEXTURE, 8, 8, 1, 4,
                                   [](UINT face, UINT, Bytes* b)
                                   {
                                       for (size_t i = 0; i < b->size(); i += 4)
                                       {
                                           (*b)[i] = uint8_t(face * 40);
                                           (*b)[i + 1] = 0x11;
                                           (*b)[i + 2] = 0x22;
                                           (*b)[i + 3] = 0xFF;
                                       }
                                   });
    IDirect3DCubeTexture9* cube = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), 0,
                                                      D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &cube),
              D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    ASSERT_EQ(cube->GetLevelCount(), 4u);
    for (UINT face = 0; face < 6; ++face)
        for (UINT l = 0; l < 4; ++l)
        {
            D3DLOCKED_RECT locked;
            // The loop index is cast straight to the face enumeration, which counts 0 to 5 in the
            // order in which a DDS file stores its faces.
            ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), l, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            uint32_t texel;
            std::memcpy(&texel, locked.pBits, 4);
            EXPECT_EQ(texel, 0xFF221100u | face * 40) << "face " << face << " level " << l;
            cube->UnlockRect(D3DCUBEMAP_FACES(face), l);
        }
    cube->Release();

    // A 2D file is no cube map; a 2D texture from a cube map is its first face.
    const Bytes flat = texfix::DdsRandom(D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, 8, 8, 1, 1);
    // The pointer still holds the released cube map at this point, so the null check that follows
    // proves that the loader clears the output on failure.
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_device, flat.data(), UINT(flat.size()), 0, 1, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(cube, nullptr);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(file, &t), D3D_OK);
    // Face 0 has blue 0, so any other face would show up in the lowest byte.
    EXPECT_EQ(Texels(t, 0)[0], 0xFF221100u);
    t->Release();
}

TEST_F(TexLoad, VolumeDdsKeepsItsSlices)
{
    // At level 0 the bytes count from 0 to 63 without wrapping, so each value names its own
    // position in the 4 x 4 x 4 block.
    const Bytes file = texfix::Dds(D3DFMT_L8, D3DRTYPE_VOLUMETEXTURE, 4, 4, 4, 3,
                                   [](UINT, UINT level, Bytes* b)
                                   {
                                       for (size_t i = 0; i < b->size(); ++i)
                                           (*b)[i] = uint8_t(level * 100 + i);
                                   });
    IDirect3DVolumeTexture9* v = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), 0, 0, 0,
                                                        D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &v),
              D3D_OK);
    ASSERT_EQ(v->GetLevelCount(), 3u);
    D3DVOLUME_DESC desc;
    v->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Depth, 4u);
    EXPECT_EQ(desc.Format, D3DFMT_L8);
    D3DLOCKED_BOX box;
    ASSERT_EQ(v->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* bits = static_cast<const uint8_t*>(box.pBits);
    // Slice 3, row 2, column 1 must hold 48 + 8 + 1 = 57. Going through both pitches is necessary
    // because the device may pad rows and slices.
    EXPECT_EQ(bits[3 * box.SlicePitch + 2 * box.RowPitch + 1], uint8_t(3 * 16 + 2 * 4 + 1));
    v->UnlockBox(0);
    v->Release();
}

TEST_F(TexLoad, FormatsConvertOnTheCpu)
{
    // One DXT1 block: end points red and blue, four-colour mode, texels
    // using index 0, 1, 2 and 3 in the first row.
    const Bytes dxt =
        texfix::Dds(D3DFMT_DXT1, D3DRTYPE_TEXTURE, 4, 4, 1, 1,
                    [](UINT, UINT, Bytes* b) { *b = Bytes{0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}; });
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(dxt, &t, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK);
    const std::vector<uint32_t> texels = Texels(t, 0);
    EXPECT_EQ(texels[0], 0xFFFF0000u);
    EXPECT_EQ(texels[1], 0xFF0000FFu);
    EXPECT_EQ(texels[2], 0xFFAA0055u);
    EXPECT_EQ(texels[3], 0xFF5500AAu);
    EXPECT_EQ(texels[4], 0xFFFF0000u);
    t->Release();

    // 8-bit colour into the packed formats.
    const Bytes png = texfix::Png({0xFFFF8000}, 1, 1, PNG_FORMAT_BGRA);
    struct Case
    {
        D3DFORMAT format;
        Bytes expected;
    };
    // Bytes are in memory order, low byte first. For 5:6:5, red 31, green 32 and blue 0 make
    // 0xFC00, stored as 00 FC. For 1:5:5:5, the alpha bit, red 31 and green 16 make 0xFE00. The
    // unused X byte is written as 0xFF.
    const Case cases[] = {
        {D3DFMT_R5G6B5, {0x00, 0xFC}},
        {D3DFMT_A4R4G4B4, {0x80, 0xFF}},
        {D3DFMT_A1R5G5B5, {0x00, 0xFE}},
        {D3DFMT_X8R8G8B8, {0, 0x80, 0xFF, 0xFF}},
        {D3DFMT_L8, {0x98}},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(Load(png, &t, 0, 0, 1, c.format), D3D_OK) << c.format;
        EXPECT_EQ(LevelBytes(t, 0), c.expected) << c.format;
        t->Release();
    }
}

TEST_F(TexLoad, PictureEncodedAsDxtComesBack)
{
    // 4 x 4 blocks of one colour each, colours that 5:6:5 holds exactly.
    const UINT w = 8, h = 8;
    const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<uint32_t> pic(w * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            pic[y * w + x] = colours[(y / 4) * 2 + x / 4];
    const Bytes png = texfix::Png(pic, w, h, PNG_FORMAT_BGRA);
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5})
    {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(Load(png, &t, 0, 0, 1, f), D3D_OK);
        const Bytes blocks = LevelBytes(t, 0);
        t->Release();
        // Wraps the encoded blocks in a DDS file so that the loader's own decoder reads them back.
        // An encoder and a decoder that disagree about the layout would fail here.
        const Bytes dds =
            texfix::Dds(f, D3DRTYPE_TEXTURE, w, h, 1, 1, [&](UINT, UINT, Bytes* b) { *b = blocks; });
        ASSERT_EQ(Load(dds, &t, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK);
        EXPECT_EQ(Texels(t, 0), pic) << f;
        t->Release();
    }
}

TEST_F(TexLoad, JpegDecodesCloseToItsPicture)
{
    // A flat colour has no detail for JPEG to lose, so what remains is mainly rounding in the
    // colour conversion, and a tolerance of 3 suffices.
    std::vector<uint32_t> pic(16 * 16, 0xFF3080C0);
    const Bytes file = texfix::Jpeg(pic, 16, 16, false, 95);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(file, &t, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK);
    for (uint32_t c : Texels(t, 0))
    {
        EXPECT_EQ(c >> 24, 0xFFu);
        EXPECT_NEAR(double(Channel(c, 16)), 0x30, 3);
        EXPECT_NEAR(double(Channel(c, 8)), 0x80, 3);
        EXPECT_NEAR(double(Channel(c, 0)), 0xC0, 3);
    }
    t->Release();
}

TEST_F(TexLoad, RowsFollowTheDevicesPitch)
{
    // Set before the texture is created, so that its rows are longer than their 5 * 4 = 20 bytes
    // of texels.
    D3D9NullSetRowPadding(12);
    const std::vector<uint32_t> pic = texfix::Pattern(5, 3);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(texfix::Png(pic, 5, 3, PNG_FORMAT_BGRA), &t, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_GT(locked.Pitch, 5 * 4);
    t->UnlockRect(0);
    // Matches only if the loader advanced by the pitch between rows; tightly packed writes would
    // shift the second and third rows.
    EXPECT_EQ(Texels(t, 0), pic);
    t->Release();

    // A format kept byte for byte but not converted: keyed loads keep it too.
    const texfix::Bytes bump = texfix::DdsRandom(D3DFMT_V8U8, D3DRTYPE_TEXTURE, 4, 4, 1, 1);
    ASSERT_EQ(Load(bump, &t, 0, 0, 1, D3DFMT_UNKNOWN, kKey), D3D_OK);
    EXPECT_EQ(LevelBytes(t, 0), texfix::Bytes(bump.begin() + 128, bump.end()));
    t->Release();
    // Going from 4 x 4 to 8 x 8 would need the texels decoded, which is refused for this format
    // even though a plain copy works.
    EXPECT_EQ(Load(bump, &t, 8, 8, 1, D3DFMT_V8U8), D3DERR_NOTAVAILABLE) << "it cannot be scaled";
    EXPECT_EQ(t, nullptr);
}

TEST_F(TexLoad, BadArgumentsAreInvalidCalls)
{
    const Bytes file = texfix::Png({0xFF000000}, 1, 1, PNG_FORMAT_BGRA);
    // A non-null marker that is never dereferenced. The null check after the call shows that the
    // loader cleared the output instead of leaving it alone.
    IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(nullptr, file.data(), UINT(file.size()), 0, 0, 1, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                  0, nullptr, nullptr, &t),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), 0, 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                  nullptr, &t),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), 0, 0, 1, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                  0, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
}

namespace
{
// Takes the file by value, so the fixture stays intact for the next case. The size never changes,
// and at() throws if an offset lies outside the file instead of writing past it.
Bytes With(Bytes b, size_t at, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t v : bytes)
        b.at(at++) = v;
    return b;
}

// Keeps the first n bytes; a larger n is limited to the whole file.
Bytes Cut(const Bytes& b, size_t n)
{
    return Bytes(b.begin(), b.begin() + long(std::min(n, b.size())));
}
} // namespace

TEST_F(TexLoad, BadFilesAreRefusedAndCreateNothing)
{
    // Three levels are the full chain for 4 x 4, so a count of 4 is one too many, and losing the
    // last byte damages only the smallest level.
    const Bytes dds = texfix::DdsRandom(D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, 4, 4, 1, 3);
    const Bytes dxt = texfix::DdsRandom(D3DFMT_DXT1, D3DRTYPE_TEXTURE, 8, 8, 1, 1);
    const Bytes cube = texfix::DdsRandom(D3DFMT_A8R8G8B8, D3DRTYPE_CUBETEXTURE, 4, 4, 1, 1);
    const auto pic = texfix::Pattern(4, 4);
    const Bytes tga = texfix::Tga(2, 24, 4, 4, 0, texfix::TgaPixels(pic, 4, 4, 3, false, false));
    const Bytes rle = texfix::Tga(10, 24, 4, 4, 0, texfix::TgaPixels(pic, 4, 4, 3, false, true));
    // Two map entries of three bytes follow the 18-byte header, so the second pixel sits at 18 + 6
    // + 1. Index 2 is the first one past the map.
    const Bytes mapped = texfix::Tga(1, 8, 2, 1, 0, Bytes{0, 1}, {0xFF0000, 0x00FF00});
    const Bytes bmp = texfix::Bmp(8, 3, 2, {0x102030, 0x405060}, {{0, 1, 0}, {1, 1, 0}});
    const Bytes bmp24 = texfix::Bmp(24, 2, 2, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    const Bytes png = texfix::Png(texfix::Pattern(16, 16), 16, 16, PNG_FORMAT_BGRA);
    const Bytes jpeg = texfix::Jpeg(texfix::Pattern(32, 32), 32, 32, false);
    // header: the fault is in the header, so the information is refused
    // too; faults in the pixels show only when they are decoded.
    struct Case
    {
        std::string name;
        Bytes file;
        // True unless a case says otherwise. Uncompressed sizes follow from the header, so a file
        // that is too short is already refused when its information is read.
        bool header = true;
    };
    // Gives the false flag a readable name in the table. It marks packed data, whose length is
    // known only after decoding, and colour indices, which are checked against the map only when
    // they are used.
    const bool pixels = false;
    // The offsets are fields of each format's header: for DDS, height at 12, width at 16, level
    // count at 28 and FourCC at 84. Byte 113 holds the cube flag and the six face bits, and 0x7E
    // leaves the top one, the last face, clear. BMP has its pixel offset at 10, width at 18,
    // compression at 30 and palette length at 46, where 0x0101 means 257 entries. Numbers are
    // little-endian except in PNG.
    std::vector<Case> cases = {
        {"DDS header cut", Cut(dds, 100)},
        {"DDS pixels cut", Cut(dds, dds.size() - 1)},
        {"DDS width beyond the data", With(dds, 16, {0x00, 0x10})},
        {"DDS mip count beyond the chain", With(dds, 28, {4})},
        {"DDS zero width", With(dds, 16, {0, 0, 0, 0})},
        {"DDS zero height", With(dds, 12, {0, 0, 0, 0})},
        {"DDS header size", With(dds, 4, {100})},
        {"DDS unknown FourCC", With(dxt, 84, {'D', 'X', 'T', '9'})},
        {"DDS cube missing a face", With(cube, 113, {0x7E})},
        {"TGA header cut", Cut(tga, 10)},
        {"TGA pixels cut", Cut(tga, tga.size() - 1)},
        {"TGA packets cut", Cut(rle, rle.size() - 1), pixels},
        {"TGA zero width", With(tga, 12, {0, 0})},
        {"TGA height beyond the data", With(tga, 14, {0, 0x40})},
        {"TGA unknown type", With(tga, 2, {5})},
        {"TGA colour index beyond the map", With(mapped, 18 + 6 + 1, {2}), pixels},
        {"TGA colour map beyond the data", With(mapped, 5, {0xFF, 0})},
        {"BMP header cut", Cut(bmp, 30)},
        {"BMP palette index beyond the palette", With(bmp, 14 + 40 + 8 + 1, {2}), pixels},
        {"BMP pixels cut", Cut(bmp24, bmp24.size() - 1)},
        {"BMP offset beyond the data", With(bmp24, 10, {0xFF, 0xFF})},
        {"BMP zero width", With(bmp24, 18, {0, 0, 0, 0})},
        {"BMP palette longer than 8 bits hold", With(bmp, 46, {0x01, 0x01})},
        {"BMP run-length compressed", With(bmp, 30, {1})},
        {"PNG header cut", Cut(png, 20)},
        {"PNG data cut", Cut(png, png.size() - 20), pixels},
        {"PNG zero width", With(png, 16, {0, 0, 0, 0})},
        {"JPEG header cut", Cut(jpeg, 40)},
        {"JPEG scan cut", Cut(jpeg, jpeg.size() / 2), pixels},
        {"not an image", Bytes(64, 0x55)},
    };
    for (const Case& c : cases)
    {
        // Same marker as in the argument test: a failed load must overwrite it with null, and the
        // count of extra objects must return to zero so that no half-built texture is left.
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(Load(c.file, &t), D3DXERR_INVALIDDATA) << c.name;
        EXPECT_EQ(t, nullptr) << c.name;
        EXPECT_EQ(Extra(), 0) << c.name;
        D3DXIMAGE_INFO info;
        // Faults in the pixels skip this part, because the information alone may still be readable
        // from such a file.
        if (c.header)
        {
            EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), UINT(c.file.size()), &info),
                      D3DXERR_INVALIDDATA)
                << c.name;
        }
    }
}
