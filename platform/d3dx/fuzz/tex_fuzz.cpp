// Any bytes through one texture file reader (TEX_FUZZ_READER, set per
// target): the header alone, the pictures, then image information and
// texture creation on the null device with a few requests (the file's own
// size, a scaled and keyed one, a whole chain; cube and volume for DDS).
// A refusal or a texture, never a read or write outside the data.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus of the
// reader there (files made by the tests' fixtures) and ends.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "d3dx9tex.h"
#include "texfile.h"
#include "texfixtures.h"

#define TEX_FUZZ_TEXT2(x) #x
#define TEX_FUZZ_TEXT(x) TEX_FUZZ_TEXT2(x)

namespace
{
const std::string kReader = TEX_FUZZ_TEXT(TEX_FUZZ_READER);

void writeSeeds(const std::string& folder)
{
    using texfix::Bytes;
    const auto pic = texfix::Pattern(6, 5, 2, false);
    std::vector<std::pair<std::string, Bytes>> seeds;
    if (kReader == "ReadDds")
    {
        seeds = {{"dxt1_16x8_chain.dds", texfix::DdsRandom(D3DFMT_DXT1, D3DRTYPE_TEXTURE, 16, 8, 1, 5)},
                 {"dxt5_8x8.dds", texfix::DdsRandom(D3DFMT_DXT5, D3DRTYPE_TEXTURE, 8, 8, 1, 1)},
                 {"argb_cube_4.dds", texfix::DdsRandom(D3DFMT_A8R8G8B8, D3DRTYPE_CUBETEXTURE, 4, 4, 1, 3)},
                 {"l8_volume_4x4x2.dds", texfix::DdsRandom(D3DFMT_L8, D3DRTYPE_VOLUMETEXTURE, 4, 4, 2, 2)},
                 {"r5g6b5_6x5.dds", texfix::DdsRandom(D3DFMT_R5G6B5, D3DRTYPE_TEXTURE, 6, 5, 1, 1)},
                 {"half_2x2.dds", texfix::DdsRandom(D3DFMT_A16B16G16R16F, D3DRTYPE_TEXTURE, 2, 2, 1, 2)}};
    }
    else if (kReader == "ReadTga")
    {
        seeds = {
            {"raw24_bottom.tga", texfix::Tga(2, 24, 6, 5, 0, texfix::TgaPixels(pic, 6, 5, 3, false, false))},
            {"rle32_top.tga", texfix::Tga(10, 32, 6, 5, 0x28, texfix::TgaPixels(pic, 6, 5, 4, true, true))},
            {"raw16.tga", texfix::Tga(2, 16, 2, 1, 0x21, Bytes{0x1F, 0x80, 0xE0, 0x03})},
            {"mapped_rle.tga", texfix::Tga(9, 8, 3, 1, 0x20, Bytes{0x81, 1, 0x00, 0}, {0x112233, 0x445566})},
            {"grey.tga", texfix::Tga(3, 8, 2, 1, 0x20, Bytes{0x10, 0xF0})}};
    }
    else if (kReader == "ReadBmp")
    {
        seeds = {{"p8_3x2.bmp", texfix::Bmp(8, 3, 2, {0x102030, 0x405060}, {{0, 1, 0}, {1, 1, 0}})},
                 {"rgb24_2x2.bmp", texfix::Bmp(24, 2, 2, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}})},
                 {"rgb32_top.bmp", texfix::Bmp(32, 2, -1, {}, {{1, 2, 3, 4, 5, 6, 7, 8}})}};
        Bytes argb;
        d3dx_tex::Argb a{6, 5, 1, pic};
        d3dx_tex::WriteBmp(a, true, false, &argb);
        seeds.push_back({"argb_v4.bmp", argb});
    }
    else if (kReader == "ReadPng")
    {
        seeds = {{"rgba_6x5.png", texfix::Png(pic, 6, 5, PNG_FORMAT_BGRA)},
                 {"rgb_6x5.png", texfix::Png(pic, 6, 5, PNG_FORMAT_BGR)},
                 {"grey_6x5.png", texfix::Png(pic, 6, 5, PNG_FORMAT_GRAY)}};
    }
    else
    {
        seeds = {{"colour_16x16.jpg", texfix::Jpeg(texfix::Pattern(16, 16), 16, 16, false)},
                 {"grey_9x9.jpg", texfix::Jpeg(texfix::Pattern(9, 9), 9, 9, true)}};
    }
    for (const auto& s : seeds)
        std::ofstream(folder + "/" + s.first, std::ios::binary)
            .write(reinterpret_cast<const char*>(s.second.data()), std::streamsize(s.second.size()));
}

IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = []
    {
        IDirect3D9* d3d = nullptr;
        IDirect3DDevice9* made = nullptr;
        if (texfix::NullDevice(&d3d, &made, 16) != D3D_OK)
            __builtin_trap();
        d3d->Release();
        return made;
    }();
    return device;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The null device logs every call; the log is emptied so it does not grow.
void Forget()
{
    D3D9NullClearLog(Device());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy keeps reads past the end visible.
    const std::vector<uint8_t> copy(data, data + size);
    d3dx_tex::FileImage header;
    if (!d3dx_tex::TEX_FUZZ_READER(copy.data(), copy.size(), d3dx_tex::Read::Info, &header))
        return 0;
    // Pictures up to the readers' limit are valid; decoding millions of
    // texels only burns the fuzzer's time.
    const uint64_t texels = uint64_t(header.info.Width) * header.info.Height * header.info.Depth;
    if (texels > (uint64_t(1) << 16))
        return 0;
    d3dx_tex::FileImage image;
    if (!d3dx_tex::TEX_FUZZ_READER(copy.data(), copy.size(), d3dx_tex::Read::Pixels, &image))
        return 0;
    Check(image.planes.size() == size_t(image.faces) * image.levels);
    Check(image.info.Width == header.info.Width && image.info.Format == header.info.Format);

    IDirect3DDevice9* device = Device();
    const UINT n = UINT(copy.size());
    IDirect3DTexture9* t = nullptr;
    if (D3DXCreateTextureFromFileInMemoryEx(device, copy.data(), n, 0, 0, D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                            &t) == D3D_OK)
        t->Release();
    if (D3DXCreateTextureFromFileInMemoryEx(device, copy.data(), n, 7, 5, 0, 0, D3DFMT_A8R8G8B8,
                                            D3DPOOL_DEFAULT, D3DX_FILTER_POINT, D3DX_FILTER_NONE, 0x00FF00FF,
                                            nullptr, nullptr, &t) == D3D_OK)
        t->Release();
    if (D3DXCreateTextureFromFileInMemoryEx(device, copy.data(), n, 0, 0, 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED,
                                            D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, nullptr, nullptr,
                                            &t) == D3D_OK)
        t->Release();
    if (header.info.ResourceType == D3DRTYPE_CUBETEXTURE)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        if (D3DXCreateCubeTextureFromFileInMemoryEx(device, copy.data(), n, 0, 0, 0, D3DFMT_UNKNOWN,
                                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                    nullptr, &cube) == D3D_OK)
            cube->Release();
    }
    if (header.info.ResourceType == D3DRTYPE_VOLUMETEXTURE)
    {
        IDirect3DVolumeTexture9* volume = nullptr;
        if (D3DXCreateVolumeTextureFromFileInMemoryEx(device, copy.data(), n, 0, 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                      nullptr, &volume) == D3D_OK)
            volume->Release();
    }
    Forget();
    return 0;
}
