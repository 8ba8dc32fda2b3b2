// The UI texture dump: one file per distinct texture, numbered in the
// order of first binding, starting over when the dump is turned on again;
// the name pattern is a setting, never a format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "d3dx9tex.h"
#include "k3dtest.h"
#include "texfixture.h"
#include "uirtexdump.h"

TEST(UirTextureDump, FileNamesFromThePattern)
{
    struct Row
    {
        const char* pattern;
        int n;
        const char* want;
    };
    const Row rows[] = {
        {"UITex%d.tga", 3, "UITex3.tga"},
        {"dump/%d_%s%n%x.tga", 12, "dump/12_%s%n%x.tga"}, // other conversions stay text
        {"100%%_%d.tga", 1, "100%%_1.tga"},
        {"shot.tga", 2, "shot2.tga"},
        {"dir.v2/shot", 4, "dir.v2/shot4"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UIR_TextureDump::FileName(r.pattern, r.n), r.want) << r.pattern;
    // Without the runtime's INI file the default holds.
    EXPECT_EQ(std::string(UIR_TextureDump::kDefaultPattern), "UITex%d.tga");
}

TEST(UirTextureDump, ThreeTexturesBoundTwiceWriteThreeFiles)
{
    k3dtest::BuiltDevice device;
    ASSERT_TRUE(device.built);
    k3dtest::TempDir folder{"uir_texdump"};
    const std::string pattern = folder.path.string() + "/UITex%d.tga";
    UIR_TextureDump dump(pattern);
    IDirect3DTexture9* textures[3] = {};
    for (IDirect3DTexture9*& t : textures)
        ASSERT_EQ(device.d3d()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);

    auto files = [&]
    {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder.path))
            n += e.is_regular_file();
        return n;
    };
    EXPECT_EQ(dump.OnBind(textures[0]), S_FALSE); // off: nothing
    EXPECT_EQ(files(), 0);

    dump.SetEnabled(true);
    for (int round = 0; round < 2; ++round)
        for (IDirect3DTexture9* t : textures)
            dump.OnBind(t);
    EXPECT_EQ(files(), 3);
    for (int i = 1; i <= 3; ++i)
    {
        const std::string name = UIR_TextureDump::FileName(pattern, i);
        std::ifstream in(name, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info), D3D_OK) << name;
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    }

    // Off and on again starts over at 1: the first texture bound now is 1.
    std::filesystem::remove_all(folder.path);
    std::filesystem::create_directories(folder.path);
    dump.SetEnabled(false);
    dump.SetEnabled(true);
    EXPECT_EQ(dump.OnBind(textures[2]), D3D_OK);
    EXPECT_TRUE(std::filesystem::exists(UIR_TextureDump::FileName(pattern, 1)));
    EXPECT_EQ(files(), 1);
    for (IDirect3DTexture9* t : textures)
        t->Release();
}
