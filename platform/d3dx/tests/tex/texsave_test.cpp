// Saving textures and surfaces, read back through the loader; and the
// names and descriptions of status codes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dxerr.h"
#include "texdevice.h"

using texfix::Bytes;

namespace
{
// Gives each test a private temporary folder on top of the device fixture. Files named through
// Path are deleted afterwards, so tests should obtain their names there.
class TexSave : public TexDevice
{
protected:
    void SetUp() override
    {
        // The base goes first because the helpers below need its device; TearDown runs in the
        // opposite order.
        TexDevice::SetUp();
        // mkdtemp replaces the six X characters in place, so it needs a writable string that ends
        // with them. The member is set only once the folder exists.
        std::string folder = (std::filesystem::temp_directory_path() / "d3dxtexXXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_folder = folder;
    }
    void TearDown() override
    {
        // Names whose file was never written are listed too; removing them fails without effect.
        // The folder must be empty before rmdir can delete it, so a file missing from the list
        // would keep it on disk.
        for (const std::string& f : m_files)
            std::remove(f.c_str());
        rmdir(m_folder.c_str());
        TexDevice::TearDown();
    }

    // Only records and returns a name; it creates nothing. The result is a copy, so it stays valid
    // when the list grows.
    std::string Path(const std::string& name)
    {
        m_files.push_back(m_folder + "/" + name);
        return m_files.back();
    }

    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty result,
    // not an error, so callers notice through the size or the contents.
    static Bytes ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // A managed texture of one level filled with bytes.
    IDirect3DTexture9* Made(D3DFORMAT format, UINT width, UINT height, const Bytes& bytes, UINT levels = 1)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        // Runs on across the levels: the caller supplies them one after another, without row
        // padding, and must supply enough bytes for all of them.
        size_t at = 0;
        // The check on t is needed because the EXPECT above does not stop the helper. After a
        // failed creation null is returned; otherwise the caller owns the texture and has to
        // release it.
        for (UINT l = 0; l < levels && t; ++l)
        {
            D3DSURFACE_DESC desc;
            t->GetLevelDesc(l, &desc);
            D3DLOCKED_RECT locked;
            EXPECT_EQ(t->LockRect(l, &locked, nullptr, 0), D3D_OK);
            const size_t row = size_t(d3dx_tex::RowBytes(format, desc.Width));
            // Compressed formats are stored in rows of 4 x 4 blocks, rounded up: a height of 2
            // gives (2 + 3) / 4 = 1 row.
            const UINT rows = d3dx_tex::IsCompressed(format) ? (desc.Height + 3) / 4 : desc.Height;
            // The source advances by the bytes in use and the texture by its pitch, so padded rows
            // are filled correctly.
            for (UINT y = 0; y < rows; ++y, at += row)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, bytes.data() + at,
                            row);
            t->UnlockRect(l);
        }
        return t;
    }

    std::string m_folder;
    std::vector<std::string> m_files;
};
} // namespace

TEST_F(TexSave, EverySaveFormatRoundTripsEightBitFormatsByteForByte)
{
    // Texels with the bytes they must still have after saving and loading. The A8R8G8B8 bytes are
    // random in alpha too, so every file format in the list has to carry alpha, BMP included.
    struct Case
    {
        D3DFORMAT format;
        Bytes bytes;
    };
    Bytes xrgb = texfix::RandomBytes(5 * 3 * 4, 11);
    for (size_t i = 3; i < xrgb.size(); i += 4)
        xrgb[i] = 0xFF; // the X byte reads back as set
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, texfix::RandomBytes(5 * 3 * 4, 10)},
        {D3DFMT_X8R8G8B8, xrgb},
        {D3DFMT_L8, texfix::RandomBytes(5 * 3, 12)},
    };
    // JPEG is left out because it loses detail; it has a test of its own with a tolerance.
    const D3DXIMAGE_FILEFORMAT formats[] = {D3DXIFF_BMP, D3DXIFF_DIB, D3DXIFF_TGA, D3DXIFF_PNG, D3DXIFF_DDS};
    for (const Case& c : cases)
        for (D3DXIMAGE_FILEFORMAT f : formats)
        {
            IDirect3DTexture9* t = Made(c.format, 5, 3, c.bytes);
            ASSERT_NE(t, nullptr);
            // Format and file type together make each name unique. There is no extension, so the
            // file type can come only from the argument.
            const std::string path = Path("saved" + std::to_string(f) + "_" + std::to_string(c.format));
            ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), f, t, nullptr), D3D_OK) << f << " " << c.format;
            t->Release();
            const Bytes file = ReadFile(path);
            D3DXIMAGE_INFO info{};
            IDirect3DTexture9* back = nullptr;
            // Loading into the format that was saved makes the bytes comparable. A width of 5
            // leaves L8 rows that are no multiple of four, so a wrong row padding in BMP would
            // show as shifted rows.
            ASSERT_EQ(
                Load(file, &back, 0, 0, 1, c.format, 0, D3DX_DEFAULT, D3DX_DEFAULT, D3DPOOL_MANAGED, &info),
                D3D_OK)
                << f << " " << c.format;
            // A DIB is a BMP file and reads back as one.
            EXPECT_EQ(info.ImageFileFormat, f == D3DXIFF_DIB ? D3DXIFF_BMP : f);
            EXPECT_EQ(LevelBytes(back, 0), c.bytes) << f << " " << c.format;
            back->Release();
        }
}

TEST_F(TexSave, JpegKeepsThePictureWithinASmallError)
{
    // Smooth pictures: colour gradients, a flat colour and a grey ramp.
    struct Case
    {
        const char* what;
        D3DFORMAT format;
        UINT width, height;
        Bytes bytes;
    };
    // Blue rises along x and green along y, each reaching 255 at the far edge. Both sides must be
    // at least 2 because of the division by w - 1 and h - 1.
    auto gradient = [](UINT w, UINT h)
    {
        Bytes b;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                b.insert(b.end(), {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t(128), 0xFF});
        return b;
    };
    Bytes flat;
    for (int i = 0; i < 16 * 16; ++i)
        flat.insert(flat.end(), {0x99, 0x66, 0x33, 0x80}); // the alpha is dropped
    Bytes ramp;
    // The largest value is 23 * 10 = 230, so the ramp does not wrap around and create the sharp
    // edge that JPEG handles badly.
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 24; ++x)
            ramp.push_back(uint8_t(x * 10));
    const Case cases[] = {
        {"gradient", D3DFMT_X8R8G8B8, 33, 17, gradient(33, 17)},
        {"flat with alpha", D3DFMT_A8R8G8B8, 16, 16, flat},
        {"grey", D3DFMT_L8, 24, 8, ramp},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9* t = Made(c.format, c.width, c.height, c.bytes);
        ASSERT_NE(t, nullptr);
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
        const std::string path = Path(std::string("saved_") + std::to_string(c.format) + ".jpg");
        ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, level, nullptr, nullptr), D3D_OK);
        level->Release();
        t->Release();
        const Bytes file = ReadFile(path);
        // Guards the reads below; FF D8 is the marker that starts every JPEG stream.
        ASSERT_GE(file.size(), 3u);
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);
        D3DXIMAGE_INFO info{};
        IDirect3DTexture9* back = nullptr;
        ASSERT_EQ(Load(file, &back, 0, 0, 1, D3DFMT_A8R8G8B8, 0, D3DX_DEFAULT, D3DX_DEFAULT, D3DPOOL_MANAGED,
                       &info),
                  D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.Format, c.format == D3DFMT_L8 ? D3DFMT_L8 : D3DFMT_X8R8G8B8);
        const std::vector<uint32_t> texels = Texels(back, 0);
        back->Release();
        // The loop indexes the source bytes by texel, so the counts have to agree before it
        // starts.
        ASSERT_EQ(texels.size(), size_t(c.width) * c.height);
        int worst = 0;
        for (size_t i = 0; i < texels.size(); ++i)
        {
            const uint32_t got = texels[i];
            for (int channel = 0; channel < 3; ++channel)
            {
                // Grey has one byte per texel, which all three channels must match. For colour,
                // byte 0 is blue, the same channel as the lowest eight bits of a texel.
                const int want = c.format == D3DFMT_L8 ? c.bytes[i] : c.bytes[i * 4 + channel];
                worst = std::max(worst, std::abs(int((got >> (8 * channel)) & 0xFF) - want));
            }
            // JPEG has no alpha, so even the flat picture saved with alpha 0x80 comes back opaque.
            EXPECT_EQ(got >> 24, 0xFFu);
        }
        // The limit applies to the worst channel of the whole picture, out of 255, not to an
        // average that could hide a damaged block.
        EXPECT_LE(worst, 8);
    }
}

TEST_F(TexSave, DdsKeepsEveryLevelAndFace)
{
    // DXT1 with its chain.
    const Bytes blocks = texfix::RandomBytes(32 + 8 + 8 + 8, 5);
    IDirect3DTexture9* t = Made(D3DFMT_DXT1, 8, 8, blocks, 4);
    ASSERT_NE(t, nullptr);
    const std::string path = Path("chain.dds");
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, t, nullptr), D3D_OK);
    t->Release();
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 128 + blocks.size());
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), file.begin() + 128));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);

    // A cube map comes back face by face.
    const Bytes cubeFile = texfix::DdsRandom(D3DFMT_A8R8G8B8, D3DRTYPE_CUBETEXTURE, 4, 4, 1, 3, 9);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_device, cubeFile.data(), UINT(cubeFile.size()), 0,
                                                      D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
              D3D_OK);
    const std::string cubePath = Path("cube.dds");
    ASSERT_EQ(D3DXSaveTextureToFileA(cubePath.c_str(), D3DXIFF_DDS, cube, nullptr), D3D_OK);
    cube->Release();
    // Compares the header as well as the pixels, so the saver and the test's DDS writer must agree
    // on every header field.
    EXPECT_EQ(ReadFile(cubePath), cubeFile);
}

TEST_F(TexSave, SurfacesSaveWholeAndRenderTargetsAreCopiedFirst)
{
    const Bytes bytes = texfix::RandomBytes(4 * 4 * 4, 3);
    IDirect3DTexture9* t = Made(D3DFMT_A8R8G8B8, 4, 4, bytes);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
    const std::string path = Path("level.png");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, level, nullptr, nullptr), D3D_OK);
    const RECT part{0, 0, 2, 2};
    // Saving part of a surface is refused, and the refusal must not touch the file written just
    // before, which is loaded next.
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, level, nullptr, &part), D3DERR_INVALIDCALL);
    level->Release();
    t->Release();
    IDirect3DTexture9* back = nullptr;
    ASSERT_EQ(Load(ReadFile(path), &back, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_EQ(LevelBytes(back, 0), bytes);
    back->Release();

    // A render target cannot be locked; it is read through a copy.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(
        m_device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        D3D_OK);
    // The null device draws nothing; the target gets its texels by a copy.
    IDirect3DSurface9* plain = nullptr;
    // An offscreen surface in the default pool can be locked, so it is filled by hand and then
    // copied on the device to the target.
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(plain->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 8; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch), 8,
                    0xFF336699u);
    plain->UnlockRect();
    ASSERT_EQ(m_device->StretchRect(plain, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
    plain->Release();
    D3DLOCKED_RECT refused;
    // Establishes that a direct read is impossible. The save that follows can only succeed by
    // copying the target to something lockable.
    ASSERT_NE(target->LockRect(&refused, nullptr, D3DLOCK_READONLY), D3D_OK);
    const std::string targetPath = Path("target.bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(targetPath.c_str(), D3DXIFF_BMP, target, nullptr, nullptr), D3D_OK);
    target->Release();
    ASSERT_EQ(Load(ReadFile(targetPath), &back, 0, 0, 1, D3DFMT_A8R8G8B8), D3D_OK);
    for (uint32_t c : Texels(back, 0))
        EXPECT_EQ(c, 0xFF336699u);
    back->Release();
}

TEST_F(TexSave, RefusedSavesLeaveTheOldFileAsItWas)
{
    IDirect3DTexture9* t = Made(D3DFMT_A8R8G8B8, 2, 2, texfix::RandomBytes(16, 1));
    const std::string path = Path("kept.tga");
    {
        // The inner scope closes the stream, so the text is on disk before the first refused save.
        std::ofstream old(path, std::ios::binary);
        old << "old contents";
    }
    // Three formats that the enumeration names but the saver does not write, and a value outside
    // the enumeration.
    for (D3DXIMAGE_FILEFORMAT f : {D3DXIFF_PPM, D3DXIFF_HDR, D3DXIFF_PFM, D3DXIMAGE_FILEFORMAT(99)})
        EXPECT_EQ(D3DXSaveTextureToFileA(path.c_str(), f, t, nullptr), D3DERR_INVALIDCALL) << f;
    EXPECT_EQ(D3DXSaveTextureToFileA(nullptr, D3DXIFF_TGA, t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_TGA, nullptr, nullptr), D3DERR_INVALIDCALL);
    t->Release();

    // A default-pool texture cannot be read back.
    IDirect3DTexture9* hidden = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &hidden, nullptr),
              D3D_OK);
    EXPECT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_TGA, hidden, nullptr), D3DERR_INVALIDCALL);
    hidden->Release();

    // Read once, after the whole series of refusals, so a single one that truncated or replaced
    // the file would be noticed.
    const Bytes kept = ReadFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");

    // A folder that does not exist: a failure, and nothing left behind.
    t = Made(D3DFMT_A8R8G8B8, 2, 2, texfix::RandomBytes(16, 1));
    const std::string missing = m_folder + "/no/such/folder/x.tga";
    // The arguments are valid here and the file system is what fails, hence E_FAIL instead of an
    // invalid call.
    EXPECT_EQ(D3DXSaveTextureToFileA(missing.c_str(), D3DXIFF_TGA, t, nullptr), E_FAIL);
    t->Release();
    struct stat st;
    EXPECT_NE(stat(missing.c_str(), &st), 0);
}

TEST_F(TexSave, BackslashesSeparateFolders)
{
    IDirect3DTexture9* t = Made(D3DFMT_L8, 2, 2, Bytes{1, 2, 3, 4});
    std::string windowsStyle = m_folder + "\\slashed.dds";
    // Called only to have the file deleted in TearDown; the name is needed there with a forward
    // slash, as it ends up on disk.
    Path("slashed.dds");
    ASSERT_EQ(D3DXSaveTextureToFileA(windowsStyle.c_str(), D3DXIFF_DDS, t, nullptr), D3D_OK);
    t->Release();
    // Header plus four one-byte texels. Had the backslash been kept as part of the name, there
    // would be no file at this path and the size would be 0.
    EXPECT_EQ(ReadFile(m_folder + "/slashed.dds").size(), 128u + 4u);
}

// Names are compared by content, not by pointer. D3D_OK and S_OK are both zero, so one name has to
// serve for both.
TEST(StatusCodes, NamesAndDescriptions)
{
    struct Case
    {
        HRESULT hr;
        const char* name;
    };
    const Case cases[] = {
        {D3D_OK, "S_OK"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {static_cast<HRESULT>(0x8000000Au), "E_PENDING"},
        {E_FAIL, "E_FAIL"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(DXGetErrorString(c.hr), c.name);
        EXPECT_GT(std::strlen(DXGetErrorDescription(c.hr)), 10u) << c.name;
    }
    EXPECT_STREQ(DXGetErrorDescription(D3DERR_INVALIDCALL),
                 "The method call is not valid: an argument or the object's state does not allow it.");
    // An unlisted code with the Direct3D facility: both functions must return fixed text, never
    // null, so callers can print the result unchecked.
    EXPECT_STREQ(DXGetErrorString(static_cast<HRESULT>(0x8876FFFFu)), "Unknown");
    EXPECT_STREQ(DXGetErrorDescription(static_cast<HRESULT>(0x8876FFFFu)), "Unknown error.");
}
