// The device object's texts (the particle coverage bar, the bounded debug
// text) and the save of the back buffer to picture files by extension.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "d3dx9tex.h"
#include "k3dtest.h"
#include "lm3ddevtext.h"
#include "texfixture.h"

// The text is the whole part of the share in a field of four characters, then the bar. The rows
// agree with one star for two whole units: 10 gives five, 3 gives one and 1 gives none. A number
// longer than the field is cut to it, so 123456 shows as "1234".
TEST(Lm3dDeviceText, ParticleCoverageBar)
{
    struct Row
    {
        // The coverage is an area in the same units as width times height, and the text shows the
        // quotient: 10 * 800 * 600 over 800 * 600 is 10. An item of zero width must give 0, not a
        // division by zero.
        double coverage, width, height;
        std::string want;
    };
    const Row rows[] = {
        {10.0 * 800 * 600, 800, 600, "10  *****"},
        {1.0 * 800 * 600, 800, 600, "1   "},
        {0, 800, 600, "0   "},
        {3.9 * 100 * 100, 100, 100, "3   *"},          // the integer part
        {5000, 0, 600, "0   "},                        // an empty item
        {200.0 * 10 * 10, 10, 10, "200 " + std::string(kLM3DPerfBarMax, '*')}, // the bar is capped
        {123456.0, 1, 1, "1234" + std::string(kLM3DPerfBarMax, '*')},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LM3D_PerfPartOccText(r.coverage, r.width, r.height), r.want) << r.coverage;
}

TEST(Lm3dDeviceText, DebugTextHoldsTheCountersAndCutsALongMessage)
{
    LM3D_DebugCounters c;
    c.drawCalls = 12;
    c.primitives = 3456;
    // The three sizes are exact in binary, so the two printed decimals involve no rounding.
    c.textureUsedMiB = 1.5;
    c.textureLimitMiB = 64;
    c.textureAvailableMiB = 512.25;
    c.modelUsed = 3;
    c.modelLimit = 100;
    c.memoryUsed = 7;
    c.memoryLimit = 200;
    // The expected block is spelt out character by character, uneven blanks included. Its leading
    // newline is what parts it from the message.
    const std::string counters = "\nDrawPrimitive : 12\nPolyNumber : 3456\nTexture : 1.50 / 64.00  /512.25\n"
                                 "Model : 3 / 100\nMemory : 7 / 200\n";
    EXPECT_EQ(LM3D_DebugText("fps 60", c), "fps 60" + counters);

    // The window's message may hold 2,048 characters: it is cut, the
    // counters stay whole and the text fits its buffer.
    const std::string longMessage(2048, 'm');
    const std::string text = LM3D_DebugText(longMessage.c_str(), c);
    // The constant counts the buffer with its terminating null, so the longest text is one
    // character shorter.
    EXPECT_EQ(text.size(), kLM3DDebugTextSize - 1);
    EXPECT_EQ(text.substr(text.size() - counters.size()), counters);
    // The counters begin with a newline, so the first character other than 'm' marks where the
    // message was cut. The position shows that the message filled all the room the counters left.
    EXPECT_EQ(text.find_first_not_of('m'), kLM3DDebugTextSize - 1 - counters.size());

    // A GBK character on the cut goes whole.
    std::string gbk(kLM3DDebugTextSize - 1 - counters.size() - 1, 'a');
    // With these two bytes the message is one byte longer than the room. The first byte of the
    // character would still fit and the second would not.
    gbk += "\xC4\xE3";
    const std::string cut = LM3D_DebugText(gbk.c_str(), c);
    // Both bytes are gone, not only the second: half a character would join the newline after it
    // and spoil the text. The result is therefore one byte shorter than the buffer allows.
    EXPECT_EQ(cut.substr(0, cut.size() - counters.size()), gbk.substr(0, gbk.size() - 2));
}

// The choice ignores case and looks only at what follows the last dot of the file's own name. A
// dot in a folder, as in "dir.png/shot", does not count, and an unknown, empty or absent extension
// falls back to BMP.
TEST(Lm3dDeviceText, SaveFormatByExtension)
{
    struct Row
    {
        const char* path;
        D3DXIMAGE_FILEFORMAT want;
    };
    const Row rows[] = {
        {"shot.PNG", D3DXIFF_PNG}, {"shot.jpg", D3DXIFF_JPG},     {"shot.JPEG", D3DXIFF_JPG},
        {"a\\shot.tga", D3DXIFF_TGA}, {"shot.dds", D3DXIFF_DDS},  {"shot.Dib", D3DXIFF_DIB},
        {"shot.gif", D3DXIFF_BMP}, {"shot", D3DXIFF_BMP},         {"dir.png/shot", D3DXIFF_BMP},
        {"shot.", D3DXIFF_BMP},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LM3D_SaveFormatOf(r.path), r.want) << r.path;
}

namespace
{
// Binary mode matters, since text mode on Windows would alter line-end bytes inside a picture. A
// file that cannot be opened gives an empty vector.
std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Fills the back buffer as a clear would (the null device keeps no pixels
// of its own): through a copy from a plain surface.
void FillBackBuffer(IDirect3DDevice9* d3d, D3DCOLOR colour)
{
    IDirect3DSurface9* back = nullptr;
    // An ASSERT that fails returns from this helper alone, and the test that called it runs on.
    // GetBackBuffer adds a reference, which the last line gives back.
    ASSERT_EQ(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    IDirect3DSurface9* plain = nullptr;
    // The plain surface takes the back buffer's size and format, so the copy neither scales nor
    // converts. StretchRect needs its surfaces in the default pool.
    ASSERT_EQ(d3d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_DEFAULT, &plain,
                                               nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(plain->LockRect(&locked, nullptr, 0), D3D_OK);
    // Rows are stepped by Pitch in bytes, because a row may be longer than its pixels. The fill
    // writes four bytes a pixel and so relies on a 32-bit back buffer format.
    for (UINT y = 0; y < desc.Height; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch),
                    desc.Width, colour);
    // The lock has to end before the copy, as StretchRect does not work on a locked surface.
    plain->UnlockRect();
    ASSERT_EQ(d3d->StretchRect(plain, nullptr, back, nullptr, D3DTEXF_NONE), D3D_OK);
    plain->Release();
    back->Release();
}
} // namespace

TEST(Lm3dDeviceText, SaveTargetWritesTheFormatOfTheExtension)
{
    // Without a device the answer is 0, the same number as D3D_OK, so the result alone does not
    // show that a file was written.
    EXPECT_EQ(LM3D_SaveTargetToFile(nullptr, "none.png"), 0);
    k3dtest::BuiltDevice device(64, 32);
    ASSERT_TRUE(device.built);
    // Red, green and blue are 0x33, 0x66 and 0x99. As they all differ, a writer that swapped two
    // channels would be noticed.
    FillBackBuffer(device.d3d(), 0xFF336699u);
    k3dtest::TempDir folder{"lumo3d_savetarget"};
    struct Row
    {
        const char* name;
        D3DXIMAGE_FILEFORMAT fileFormat; // as the file reads back
        // The largest difference allowed in a colour channel. Only the JPG row needs one, as its
        // compression loses detail.
        int tolerance;
    };
    // A ".dib" file reads back as BMP although the extension maps to D3DXIFF_DIB. The unknown
    // ".xyz" is written as BMP too.
    const Row rows[] = {
        {"shot.PNG", D3DXIFF_PNG, 0}, {"shot.jpg", D3DXIFF_JPG, 4}, {"shot.tga", D3DXIFF_TGA, 0},
        {"shot.dds", D3DXIFF_DDS, 0}, {"shot.dib", D3DXIFF_BMP, 0}, {"shot.xyz", D3DXIFF_BMP, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const std::string path = folder.path.string() + "/" + r.name;
        ASSERT_EQ(LM3D_SaveTargetToFile(&device.device(), path.c_str()), D3D_OK);
        const std::vector<unsigned char> file = ReadAll(path);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, r.fileFormat);
        EXPECT_EQ(info.Width, 64u);
        EXPECT_EQ(info.Height, 32u);
        IDirect3DTexture9* back = nullptr;
        // Forcing A8R8G8B8 gives the probe one layout whatever the file's format. The zero sizes
        // take the file's own, and 64 x 32 is already a power of two, so nothing is resized.
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.d3d(), file.data(), UINT(file.size()), 0, 0, 1, 0,
                                                      D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                      D3DX_FILTER_NONE, 0, nullptr, nullptr, &back),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(back->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The probe is the pixel in column 40 of row 16, well inside the picture. The row is found
        // in bytes and the column in whole pixels.
        const uint32_t probe = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                 16 * locked.Pitch)[40];
        back->UnlockRect(0);
        back->Release();
        // Blue, green and red are compared, from the lowest byte up. Alpha is left out because a
        // JPG file cannot hold it.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(int((probe >> (8 * channel)) & 0xFF), int((0xFF336699u >> (8 * channel)) & 0xFF),
                        r.tolerance)
                << channel;
    }
    // A file that cannot be written answers the error and leaves nothing.
    const std::string missing = folder.path.string() + "/no/such/folder/shot.png";
    EXPECT_NE(LM3D_SaveTargetToFile(&device.device(), missing.c_str()), D3D_OK);
    EXPECT_EQ(std::fopen(missing.c_str(), "rb"), nullptr);
}
