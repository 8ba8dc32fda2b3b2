// The texture resource on the null device: the direct path for DXT blocks
// and what goes to D3DX instead, file-based and created textures with their
// size accounting, device loss, out of video memory, failed restores, the
// texture-level surface, and saving textures and surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "k3dresmgr.h"
#include "k3dsurface.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "k3dutil.h"
#include "texfixture.h"

using k3dtest::BuiltDevice;
using k3dtest::Dds;
using k3dtest::DdsSpec;

namespace
{
// Wraps the bytes as a named in-memory resource, so a texture can load them as it would a file.
// The name given here is the one GetName and the load traces show later.
REF<VMemoryResPtr> Memory(const char* name, const std::vector<uint8_t>& data)
{
    REF<VMemoryResPtr> file(new VMemoryResPtr());
    file->Create(name, data.data(), uint32_t(data.size()));
    return file;
}

// A texture on the file but with no manager, unlike what _MgrTexture::LoadTexture gives. S_FALSE
// is the expected answer because loading just takes the file on; the Direct3D texture comes with
// RestoreObjects. Width or height 0 and D3DFMT_UNKNOWN leave those values to the file.
REF<k3d::_Texture> FileTexture(k3d::_Device& device, const char* name, const std::vector<uint8_t>& data,
                               D3DPOOL pool = D3DPOOL_MANAGED, UINT width = 0, UINT height = 0,
                               D3DFORMAT format = D3DFMT_UNKNOWN)
{
    REF<k3d::_Texture> t(new k3d::_Texture(&device));
    REF<VMemoryResPtr> file = Memory(name, data);
    EXPECT_EQ(t->LoadTexture(file.get(), width, height, 0, 0, format, pool), S_FALSE);
    return t;
}

// What a made 2D texture is, for comparing two paths.
struct Made
{
    HRESULT hr = S_OK;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD levels = 0;
    UINT width = 0, height = 0;
    // The result code is compared too, so two paths that both fail must fail with the same code to
    // count as equal.
    bool operator==(const Made&) const = default;
};

// Takes over the caller's reference: t is released here and must not be used afterwards. For a
// null t just hr is set and the rest stays at its defaults, so a failed call can be described as
// well.
Made Describe(HRESULT hr, IDirect3DTexture9* t)
{
    Made m;
    m.hr = hr;
    if (t)
    {
        D3DSURFACE_DESC d{};
        t->GetLevelDesc(0, &d);
        m = {hr, d.Format, t->GetLevelCount(), d.Width, d.Height};
        t->Release();
    }
    return m;
}

// Reads one level back through the null device. A level that cannot be had gives an empty vector,
// which then fails the caller's comparison instead of crashing. GetSurfaceLevel adds a reference,
// hence the Release.
std::vector<uint8_t> LevelBytes(IDirect3DTexture9* t, UINT level)
{
    IDirect3DSurface9* s = nullptr;
    std::vector<uint8_t> bytes;
    UINT pitch = 0;
    if (SUCCEEDED(t->GetSurfaceLevel(level, &s)) && s)
    {
        D3D9NullSurfaceBytes(s, &bytes, &pitch);
        s->Release();
    }
    return bytes;
}

} // namespace

// ---- the direct path ----

TEST(DxtPath, A64x16DxtOneFileOfSevenLevelsCopiesEachLevelsBlocks)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // The defaults of DdsSpec: 64 x 16, DXT1, seven levels. With the 4-byte magic and the 124-byte
    // header that is 128 + 712 = 840 bytes.
    const std::vector<uint8_t> file = Dds({});
    // Blocks of 4 x 4 texels, 8 bytes each, rounded up to one block a side: 64 x 16 is 16 * 4 * 8
    // = 512, 32 x 8 is 8 * 2 * 8 = 128, 8 x 2 is 2 * 1 * 8 = 16. From 4 x 1 down each level is a
    // single block of 8.
    const size_t want[7] = {512, 128, 32, 16, 8, 8, 8};
    ASSERT_EQ(file.size(), 128u + 512 + 128 + 32 + 16 + 8 + 8 + 8);
    for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT})
    {
        SCOPED_TRACE(pool);
        // Exactly the file's bytes, so that a read past them shows.
        std::vector<uint8_t> exact(file);
        IDirect3DTexture9* t = nullptr;
        // Cleared for each pool, so that the UpdateTexture calls counted below belong to this pass
        // alone.
        d.ClearLog();
        ASSERT_EQ(k3d::K3_CreateTextureFromFileInMemoryEx(&d.device(), exact.data(), UINT(exact.size()), 0, 0,
                                                          0, 0, D3DFMT_UNKNOWN, pool, D3DX_DEFAULT,
                                                          D3DX_DEFAULT, 0, nullptr, nullptr, &t),
                  S_OK);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->GetLevelCount(), 7u);
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_DXT1);
        EXPECT_EQ(desc.Pool, pool);
        for (UINT l = 0; l < 7; ++l)
        {
            SCOPED_TRACE(l);
            const std::vector<uint8_t> bytes = LevelBytes(t, l);
            // Dds fills level l with the byte l + 1, so both the number of bytes and the level
            // they came from are checked: level 2 must be 32 bytes of 3.
            EXPECT_EQ(bytes, std::vector<uint8_t>(want[l], uint8_t(l + 1)));
        }
        // The default pool is filled through a system-memory copy.
        size_t updates = 0;
        // Each comparison adds 0 or 1, which makes the sum the number of UpdateTexture calls. The
        // managed pool must show none, since its levels are filled without a second texture.
        for (const D3D9NullCall& c : d.log())
            updates += c.kind == D3D9_CALL_UPDATETEXTURE;
        EXPECT_EQ(updates, pool == D3DPOOL_DEFAULT ? 1u : 0u);
        t->Release();
    }
}

TEST(DxtPath, OneLevelAskedForAllKeepsOneLevelWhereD3DXWouldMakeTheChain)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    DdsSpec spec;
    // Leaves DDSD_MIPMAPCOUNT out of the header; Dds still writes max(1, 0) = 1 level of blocks,
    // 512 bytes.
    spec.mipCount = 0;
    const std::vector<uint8_t> file = Dds(spec);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(k3d::K3_CreateTextureFromFileInMemoryEx(&d.device(), file.data(), UINT(file.size()), 0, 0, 0, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              S_OK);
    // Level count 0 in the call asks for the whole chain, yet the result has the file's single
    // level. Describe releases t.
    EXPECT_EQ(Describe(S_OK, t), (Made{S_OK, D3DFMT_DXT1, 1, 64, 16}));
    IDirect3DTexture9* viaD3DX = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(d.d3d(), file.data(), UINT(file.size()), 0, 0, 0,
                                                           0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                           D3DX_DEFAULT, 0, nullptr, nullptr, &viaD3DX);
    // The same bytes and arguments through D3DX must not end with one level. This pins a
    // deliberate difference between the two functions, so neither result can stand in for the
    // other here.
    EXPECT_NE(Describe(hr, viaD3DX).levels, 1u);
}

TEST(DxtPath, WhatThePathDoesNotTakeGoesToD3DXUnchanged)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        // Passed as the width asked for; 0 takes the file's. One case sets it, the others differ
        // in their bytes.
        UINT width = 0;
    };
    // 30 is no multiple of 4, so the last of the (30 + 3) / 4 = 8 block columns is only partly
    // covered by the picture.
    DdsSpec narrow;
    narrow.width = 30;
    narrow.mipCount = 1;
    // Six faces of one level each: 4 * 4 blocks of 8 bytes are 128 a face, 768 bytes after the
    // header.
    DdsSpec cube;
    cube.width = cube.height = 16;
    cube.mipCount = 1;
    cube.caps2 = 0xFE00;
    DdsSpec plain;
    plain.fourCC = nullptr;
    plain.mipCount = 1;
    // The header claims 100 levels while blocks for the real seven follow. A loader that trusted
    // the count would walk far past the data.
    DdsSpec absurd;
    absurd.mipCount = 100;
    absurd.levelsOfData = 7;
    // Sizes stop halving at 1, so Dds writes an eighth 1 x 1 level of 8 bytes. The file is long
    // enough for its claim, and the count itself is what does not fit.
    DdsSpec beyond;
    beyond.mipCount = 8; // one more than 64 x 16 has
    // 839 of the 840 bytes: the header is whole and the last level's block lacks its final byte.
    std::vector<uint8_t> shortFile = Dds({});
    shortFile.pop_back();
    // One byte less than magic and header take together, so the header cannot be read whole.
    std::vector<uint8_t> tiny = Dds({});
    tiny.resize(127);
    const Case cases[] = {
        {"width 30", Dds(narrow)},
        {"a cube map", Dds(cube)},
        {"uncompressed", Dds(plain)},
        {"a level count past the chain", Dds(absurd)},
        {"one level more than the chain", Dds(beyond)},
        {"a byte short", shortFile},
        {"under 128 bytes", tiny},
        {"another width asked for", Dds({}), 32},
        {"a TGA", k3dtest::SolidTga(8, 8, 0xFF112233)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An allocation of exactly the file's size.
        std::vector<uint8_t> exact(c.file);
        // The same bytes and arguments go through both functions, and their outcomes are compared
        // rather than fixed values. A case therefore passes when both fail alike as well as when
        // both make the same texture.
        IDirect3DTexture9* ours = nullptr;
        const HRESULT hr = k3d::K3_CreateTextureFromFileInMemoryEx(
            &d.device(), exact.data(), UINT(exact.size()), c.width, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
            D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &ours);
        IDirect3DTexture9* theirs = nullptr;
        const HRESULT want = D3DXCreateTextureFromFileInMemoryEx(
            d.d3d(), exact.data(), UINT(exact.size()), c.width, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
            D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &theirs);
        EXPECT_EQ(Describe(hr, ours), Describe(want, theirs));
    }
}

TEST(DxtPath, ArgumentsByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const std::vector<uint8_t> file = Dds({});
    // Starts as a non-null value that is no texture, so that the null expected after the refused
    // calls shows the function cleared it. It must not be dereferenced before then.
    IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(&t);
    // Varies just the four arguments the checks are about; the rest ask for the file's own size,
    // levels and format.
    auto call = [&](k3d::_Device* device, const void* data, UINT size, IDirect3DTexture9** out)
    {
        return k3d::K3_CreateTextureFromFileInMemoryEx(device, data, size, 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                       D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                       nullptr, nullptr, out);
    };
    EXPECT_EQ(call(&d.device(), file.data(), UINT(file.size()), nullptr), E_INVALIDARG);
    EXPECT_EQ(call(nullptr, file.data(), UINT(file.size()), &t), E_INVALIDARG);
    EXPECT_EQ(call(&d.device(), nullptr, UINT(file.size()), &t), E_INVALIDARG);
    EXPECT_EQ(call(&d.device(), file.data(), 0, &t), E_INVALIDARG);
    // A device object without a Direct3D device behind it. The other arguments are valid here, so
    // E_PENDING is told apart from the E_INVALIDARG of a null device.
    k3d::_Device unbuilt(nullptr);
    EXPECT_EQ(call(&unbuilt, file.data(), UINT(file.size()), &t), E_PENDING);
    EXPECT_EQ(t, nullptr);
    // A request that fits the file: three of its levels, and the file's
    // information.
    D3DXIMAGE_INFO info{};
    // Size and format are spelled out but equal the file's. With three levels asked for, the
    // texture gets 64 x 16, 32 x 8 and 16 x 4.
    ASSERT_EQ(k3d::K3_CreateTextureFromFileInMemoryEx(&d.device(), file.data(), UINT(file.size()), 64, 16, 3,
                                                      0, D3DFMT_DXT1, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, &info, nullptr, &t),
              S_OK);
    EXPECT_EQ(Describe(S_OK, t), (Made{S_OK, D3DFMT_DXT1, 3, 64, 16}));
    // The information describes the file, with its seven levels, not the three-level texture that
    // was made.
    EXPECT_EQ(info.MipLevels, 7u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
}

// ---- the texture ----

TEST(Texture, AFileBasedTextureTakesTheFilesSizeUnlessToldAndCountsItsLevels)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const std::vector<uint8_t> tga = k3dtest::SolidTga(64, 32, 0xFF336699);
    struct Case
    {
        UINT width, height;
        D3DFORMAT format;
        UINT wantWidth, wantHeight;
        D3DFORMAT wantFormat;
        // The count quarters the level before: for 64 x 32 at 4 bytes it ends 32, 8, 2, so the 1 x
        // 1 level counts 2. At 2 bytes a texel it runs 4096, 1024, 256, 64, 16, 4, 1 = 5461. The
        // leading 1 is the size a texture has from the start of its load.
        int32_t wantSize; // 1 + every level of the chain
    };
    // 64 x 32 x 4 bytes = 8192: 8192 + 2048 + 512 + 128 + 32 + 8 + 2.
    const Case cases[] = {
        {0, 0, D3DFMT_UNKNOWN, 64, 32, D3DFMT_A8R8G8B8, 1 + 10922},
        {16, 16, D3DFMT_UNKNOWN, 16, 16, D3DFMT_A8R8G8B8, 1 + 1024 + 256 + 64 + 16 + 4},
        {0, 0, D3DFMT_R5G6B5, 64, 32, D3DFMT_R5G6B5, 1 + 5461},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wantSize);
        REF<k3d::_Texture> t =
            FileTexture(d.device(), "wall.tga", tga, D3DPOOL_MANAGED, c.width, c.height, c.format);
        EXPECT_STREQ(t->GetName(), "wall.tga");
        EXPECT_EQ(t->GetD3DTexture(), nullptr); // made on first use only
        // Size 0 means no load has begun. RestoreObjects relies on it to tell a texture still to
        // be made from one already tried.
        EXPECT_EQ(t->GetResSize(), 0);
        // Known before anything is made: the size asked for, or the file's where 0 was passed.
        const D3DXIMAGE_INFO info = t->GetImageInfo();
        EXPECT_EQ(info.Width, c.wantWidth);
        EXPECT_EQ(info.Height, c.wantHeight);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
        EXPECT_EQ(info.Depth, 0u);
        // The texture is made here, and the answer is 1. Its levels are then added to the size.
        ASSERT_EQ(t->RestoreObjects(), 1);
        ASSERT_NE(t->GetD3DTexture(), nullptr);
        // The cast holds because the file is a plain 2D picture; a cube map would come back as
        // another type.
        auto* t2d = static_cast<IDirect3DTexture9*>(t->GetD3DTexture());
        D3DSURFACE_DESC desc{};
        t2d->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.wantWidth);
        EXPECT_EQ(desc.Height, c.wantHeight);
        EXPECT_EQ(desc.Format, c.wantFormat);
        EXPECT_EQ(t->GetResSize(), c.wantSize);
    }
}

TEST(Texture, AManagedTextureKeepsItsDirect3DTextureAcrossADeviceLoss)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const std::vector<uint8_t> tga = k3dtest::SolidTga(8, 8, 0xFF010203);
    // The same file in both pools, so that the pool alone accounts for what differs below.
    REF<k3d::_Texture> managed = FileTexture(d.device(), "m.tga", tga, D3DPOOL_MANAGED);
    REF<k3d::_Texture> video = FileTexture(d.device(), "v.tga", tga, D3DPOOL_DEFAULT);
    managed->RestoreObjects();
    video->RestoreObjects();
    IDirect3DBaseTexture9* kept = managed->GetD3DTexture();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(video->GetD3DTexture(), nullptr);
    // An 8 x 8 chain at 4 bytes: 1 + 256 + 64 + 16 + 4 = 341. The default-pool texture must return
    // to the same number once it is made again.
    const int32_t size = managed->GetResSize();

    // InvalidateResource is where the pools part: the managed texture keeps pointer and size,
    // while the default-pool one gives up both, as Direct3D demands before a reset.
    EXPECT_EQ(managed->InvalidateResource(), 1);
    EXPECT_EQ(managed->GetD3DTexture(), kept);
    EXPECT_EQ(managed->GetResSize(), size);
    EXPECT_EQ(video->InvalidateResource(), 1);
    EXPECT_EQ(video->GetD3DTexture(), nullptr);
    EXPECT_EQ(video->GetResSize(), 0);

    // The chain entry around it still counts nothing; the next restore finds
    // the texture and leaves the size as it is.
    managed->InvalidateObjects();
    EXPECT_EQ(managed->GetD3DTexture(), kept);
    EXPECT_EQ(managed->GetResSize(), 0);
    EXPECT_EQ(managed->RestoreObjects(), 1);
    // The same pointer shows that the restore took the surviving texture instead of loading the
    // file again.
    EXPECT_EQ(managed->GetD3DTexture(), kept);
    EXPECT_EQ(managed->GetResSize(), 0);
    EXPECT_EQ(video->RestoreObjects(), 1);
    EXPECT_NE(video->GetD3DTexture(), nullptr);
    EXPECT_EQ(video->GetResSize(), size);
    // Deleting, unlike invalidating, drops the texture whatever its pool.
    EXPECT_EQ(managed->DeleteResource(), 1);
    EXPECT_EQ(managed->GetD3DTexture(), nullptr);
}

TEST(Texture, CreatedTexturesByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // Without a Direct3D device: E_PENDING and no texture.
    k3d::_Device unbuilt(nullptr);
    // CreateTexture makes its texture at once, so it needs the Direct3D device straight away and
    // cannot wait for a restore.
    REF<k3d::_Texture> early(new k3d::_Texture(&unbuilt));
    EXPECT_EQ(early->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), E_PENDING);
    EXPECT_EQ(early->GetD3DTexture(), nullptr);
    early->FinalCleanup();

    REF<k3d::_Texture> t(new k3d::_Texture(&d.device()));
    // Level count 0 makes the full chain, 64 x 64 down to 1 x 1, which is seven levels.
    EXPECT_EQ(t->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
    ASSERT_NE(t->GetD3DTexture(), nullptr);
    EXPECT_STREQ(t->GetName(), "");
    const D3DXIMAGE_INFO info = t->GetImageInfo();
    EXPECT_EQ(info.Width, 64u);
    EXPECT_EQ(info.Depth, 32u); // the format's bits
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    // Present already: the restore counts nothing.
    EXPECT_EQ(t->RestoreObjects(), 1);
    // The size is set by the restore that makes a texture. This one was made by CreateTexture, so
    // the restore finds it there and the size stays 0.
    EXPECT_EQ(t->GetResSize(), 0);
    // The worker makes no created texture; the render thread does.
    t->DeleteObjects();
    // Answers 1 though nothing was made, and leaves the size at 1. Callers have to look at
    // GetD3DTexture, not at the answer.
    EXPECT_EQ(t->RestoreResourceThread(), 1);
    EXPECT_EQ(t->GetD3DTexture(), nullptr);
    EXPECT_EQ(t->GetResSize(), 1);
    // Needed before the restore: at size 1 the load counts as already begun and RestoreObjects
    // would not try. Invalidating brings the size back to 0.
    t->InvalidateObjects();
    EXPECT_EQ(t->RestoreObjects(), 1);
    ASSERT_NE(t->GetD3DTexture(), nullptr);
    EXPECT_EQ(t->GetResSize(), 1 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4);
    // On the worker, a made one recomputes its size.
    t->UpdateResSize();
    // The same total as above, 1 + 21844: the size is set anew, not added to what was there.
    EXPECT_EQ(t->GetResSize(), 21845);
}

TEST(Texture, AFailedRestoreKeepsSizeOneAndIsNotRetriedUntilInvalidated)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_MgrTexture> mgr(new k3d::_MgrTexture(&d.device(), 100, 0));
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        // The first text says that the file is not a supported texture format and failed to load.
        // The strings are compared byte for byte, so this source and the traced code must use the
        // same encoding.
        const char* trace;
    };
    std::vector<uint8_t> cut = k3dtest::SolidTga(8, 8, 0xFF000000);
    // Leaves the 18-byte TGA header and 22 of the 256 bytes of texels. The file is still
    // recognised as a picture and fails only when the texture is made, hence the other trace.
    cut.resize(40);
    const Case cases[] = {
        {"no picture", {'n', 'o', 'p', 'e'}, "文件bad.tga不是被支持的纹理格式，加载失败\r\n"},
        {"a picture cut short", cut, "Texture(bad.tga) Load Failed\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        REF<VMemoryResPtr> file = Memory("bad.tga", c.data);
        REF<k3d::_Texture> t = mgr->LoadTexture(file.get(), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        ASSERT_TRUE(t);
        k3dtest::TraceCapture trace;
        EXPECT_EQ(t->RestoreObjects(), 0);
        EXPECT_EQ(t->GetResSize(), 1);
        // The failed texture still weighs 1 in the manager's total.
        EXPECT_EQ(mgr->get_CurSize(), 1u);
        // The answer is 1 even though there is no texture; the trace count of one below proves
        // that no second load ran.
        EXPECT_EQ(t->RestoreObjects(), 1); // size 1: no second try
        EXPECT_EQ(trace.Count(c.trace), 1u);
        // Takes the size back to 0, and with it the manager's total. That makes the next restore a
        // real second try, with a second trace.
        t->InvalidateObjects();
        EXPECT_EQ(mgr->get_CurSize(), 0u);
        EXPECT_EQ(t->RestoreObjects(), 0);
        EXPECT_EQ(trace.Count(c.trace), 2u);
        // The next case loads the same name through the same manager, so this texture has to leave
        // it first.
        t->set_Mgr(nullptr);
    }
    mgr->FinalCleanup();
}

TEST(Texture, OutOfVideoMemoryRunsOnePassAndOneRetry)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    struct Case
    {
        const char* what;
        bool created;
        // How many CreateTexture calls fail in a row. With 1 the first try fails, the eviction
        // pass runs and the retry succeeds; with 2 the retry fails as well and the restore ends.
        int faults;
        bool made;
    };
    const Case cases[] = {
        {"file: the retry succeeds", false, 1, true},
        {"file: no third try", false, 2, false},
        {"created: the retry succeeds", true, 1, true},
        {"created: no third try", true, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A manager with a stale resource that any pass evicts.
        REF<k3d::_MgrTexture> mgr(new k3d::_MgrTexture(&d.device(), 2, 0));
        REF<k3d::_Texture> stale =
            mgr->LoadTexture(Memory("stale.tga", k3dtest::SolidTga(4, 4, 0xFF0000FF)).get(), 0, 0, 0, 0,
                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        ASSERT_EQ(stale->RestoreObjects(), 1);
        // Draws go by without the stale texture being used, which makes it ready for eviction. It
        // has to be restored before them, or there would be nothing to evict.
        for (int i = 0; i < 5; ++i)
            mgr->BeginDraw();
        REF<k3d::_Texture> t;
        if (c.created)
        {
            t = REF<k3d::_Texture>(new k3d::_Texture(&d.device()));
            ASSERT_EQ(t->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
            // CreateTexture has already made the texture, before any fault is set. It must go, so
            // that the restore below creates it and meets the fault.
            t->DeleteObjects(); // made again from its description
            // A texture made by hand belongs to no manager. Without one the restore would have
            // nothing to evict from, and its size would not show in get_CurSize.
            t->set_Mgr(mgr);
        }
        else
            t = mgr->LoadTexture(Memory("t.tga", k3dtest::SolidTga(8, 8, 0xFF00FF00)).get(), 0, 0, 1, 0,
                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        ASSERT_TRUE(t);
        k3dtest::TraceCapture trace;
        D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, c.faults);
        EXPECT_EQ(t->RestoreObjects(), c.made ? 1 : 0);
        // Clears faults that were not used up, which would otherwise hit the next case's setup.
        D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 0);
        EXPECT_EQ(stale->GetD3DTexture(), nullptr); // the pass ran
        EXPECT_EQ(t->GetD3DTexture() != nullptr, c.made);
        // One level of 8 x 8 at 4 bytes is 256, plus 1. A failed restore keeps the 1, so it is not
        // tried again at each use.
        EXPECT_EQ(t->GetResSize(), c.made ? 1 + 256 : 1);
        // A created texture has no name, so its trace, which says that video memory ran short,
        // carries the size instead. Success traces nothing, even after a failed first try.
        const bool traced =
            c.created
                ? trace.Text().find("Texture restore 失败，因为显卡空间不足.w=8,h=8\r\n") != std::string::npos
                : trace.Text().find("Texture(t.tga) Load Failed\r\n") != std::string::npos;
        EXPECT_EQ(traced, !c.made);
        // The stale texture was evicted, so the total is this texture's size alone.
        EXPECT_EQ(mgr->get_CurSize(), uint32_t(t->GetResSize()));
        mgr->FinalCleanup();
    }
}

namespace
{
// A loaded resource whose eviction runs a callback once: what another
// thread may do while a restore has let the texture go for its pass.
class EvictionHook : public k3d::SharedRes
{
public:
    // The callback is run from DeleteResource, so it must stay valid, with what it captures, until
    // the resource is evicted or cleaned up.
    EvictionHook(k3d::_Device* device, std::function<void()> onEvict)
        : SharedRes(device), m_onEvict(std::move(onEvict))
    {
    }
    const char* GetName() override { return "hook"; }
    // Nothing is really made. A size other than 0 is enough to count as loaded and be considered
    // by an eviction pass.
    int RestoreResource() override
    {
        SetResSize(100);
        return 1;
    }
    int InvalidateResource() override
    {
        SetResSize(0);
        return 1;
    }
    int DeleteResource() override
    {
        // The callback is taken out before it is called, so it runs once at most, even if it leads
        // back here or the resource is deleted again by the manager's clean-up.
        if (std::function<void()> call = std::exchange(m_onEvict, nullptr))
            call();
        // Set after the callback. The tests read size 0 as proof that the pass reached this
        // resource.
        SetResSize(0);
        return 1;
    }

private:
    std::function<void()> m_onEvict;
};
} // namespace

TEST(Texture, AReloadWhileTheEvictionPassRunsIsMadeFromTheNewData)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // A file-based texture and a created one, each loaded again from a
    // larger file of another colour while the pass of its failed first try
    // runs.
    for (const bool created : {false, true})
    {
        SCOPED_TRACE(created ? "created" : "file");
        REF<k3d::_MgrTexture> mgr(new k3d::_MgrTexture(&d.device(), 2, 0));
        REF<k3d::_Texture> t;
        if (created)
        {
            t = REF<k3d::_Texture>(new k3d::_Texture(&d.device()));
            ASSERT_EQ(t->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
            // Drops what CreateTexture made, so that the restore has to create it and runs into
            // the fault.
            t->DeleteObjects(); // made again from its description
            t->set_Mgr(mgr);
        }
        else
            t = mgr->LoadTexture(Memory("t.tga", k3dtest::SolidTga(8, 8, 0xFF00FF00)).get(), 0, 0, 1, 0,
                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        ASSERT_TRUE(t);
        // Runs inside t's own RestoreObjects, between the failed try and the retry. t is captured
        // by reference and declared before the hook, so it is still there when the callback runs.
        REF<EvictionHook> hook(
            new EvictionHook(&d.device(),
                             [&]
                             {
                                 t->LoadTexture(Memory("t.tga", k3dtest::SolidTga(16, 16, 0xFFFF0000)).get(),
                                                0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
                             }));
        hook->set_Mgr(mgr);
        // Loaded before the draws, so that the hook is old enough to be evicted when the pass
        // comes.
        ASSERT_EQ(hook->RestoreObjects(), 1);
        for (int i = 0; i < 5; ++i)
            mgr->BeginDraw();

        D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
        // The answer is left unchecked: the restore may already make the new file's texture or
        // leave it to the next use, and both are accepted.
        t->RestoreObjects();
        D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 0);
        // Without the pass the reload would not have happened and the checks below would prove
        // nothing, so the test stops here.
        ASSERT_EQ(hook->GetResSize(), 0); // the pass ran

        // What was in hand before the reload is not taken for the new file:
        // the texture is the new file's, now or at its next use.
        EXPECT_EQ(t->RestoreObjects(), 1);
        auto* made = static_cast<IDirect3DTexture9*>(t->GetD3DTexture());
        ASSERT_NE(made, nullptr);
        D3DSURFACE_DESC desc{};
        made->GetLevelDesc(0, &desc);
        // 16 can come only from the new file; the old data, like the created texture's
        // description, is 8 x 8.
        EXPECT_EQ(desc.Width, 16u);
        EXPECT_EQ(desc.Height, 16u);
        const std::vector<uint8_t> texels = LevelBytes(made, 0);
        ASSERT_GE(texels.size(), 4u);
        uint32_t first = 0;
        // SolidTga writes blue, green, red, alpha, here 00 00 FF FF, which read as a little-endian
        // number is 0xFFFF0000. The old green file would give 0xFF00FF00.
        std::memcpy(&first, texels.data(), 4);
        EXPECT_EQ(first, 0xFFFF0000u);
        // What the abandoned first try had counted must not remain in the total.
        EXPECT_EQ(mgr->get_CurSize(), uint32_t(t->GetResSize()));
        mgr->FinalCleanup();
    }
}

TEST(Texture, ACleanUpWhileTheEvictionPassRunsEndsTheRestoreWithNothingMade)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_MgrTexture> mgr(new k3d::_MgrTexture(&d.device(), 2, 0));
    REF<k3d::_Texture> t = mgr->LoadTexture(Memory("t.tga", k3dtest::SolidTga(8, 8, 0xFF00FF00)).get(), 0, 0,
                                            1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(t);
    // The texture's file goes while its restore has let it go for the pass.
    REF<EvictionHook> hook(new EvictionHook(&d.device(), [&] { t->FinalCleanup(); }));
    hook->set_Mgr(mgr);
    ASSERT_EQ(hook->RestoreObjects(), 1);
    for (int i = 0; i < 5; ++i)
        mgr->BeginDraw();

    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
    // The single fault would let a retry succeed, so the 0 comes from the clean-up: after the pass
    // the restore must notice that its file is gone and not use what it held before.
    EXPECT_EQ(t->RestoreObjects(), 0);
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 0);
    EXPECT_EQ(hook->GetResSize(), 0); // the pass ran
    EXPECT_EQ(t->GetD3DTexture(), nullptr);
    // 0, not the 1 of a failed load: the clean-up has reset the size, and the restore must not set
    // it again on its way out.
    EXPECT_EQ(t->GetResSize(), 0);
    mgr->FinalCleanup();
}

TEST(Texture, InterfaceIdsAndFinalCleanup)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_MgrTexture> mgr(new k3d::_MgrTexture(&d.device(), 100, 0));
    REF<k3d::_Texture> t = mgr->LoadTexture(Memory("a.tga", k3dtest::SolidTga(4, 4, 0xFF445566)).get(), 0, 0,
                                            0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(t);
    // Each id, 0 included, gives the object's VIUnknown pointer, and a successful query adds a
    // reference that has to be released.
    for (uint64_t iid : {uint64_t(0), k3d::IID_Texture, k3d::IID_SharedRes, k3d::IID_ResChain})
    {
        void* out = nullptr;
        EXPECT_EQ(t->QueryInterface(iid, &out), 1);
        EXPECT_EQ(out, static_cast<VIUnknown*>(t.get()));
        t->Release();
    }
    // Starts non-null, so that the null after the refused id shows it was cleared.
    void* out = &out;
    EXPECT_EQ(t->QueryInterface(k3d::IID_ResMgr, &out), 0);
    EXPECT_EQ(out, nullptr);
    t->RestoreObjects();
    // Makes sure that something is counted, or the total of 0 after the clean-up would say
    // nothing.
    ASSERT_NE(mgr->get_CurSize(), 0u);
    // Ends the texture for good: besides the Direct3D texture it gives up its source and device,
    // and the manager no longer finds it by name or counts it. A restore afterwards has nothing to
    // work from.
    EXPECT_EQ(t->FinalCleanup(), 1);
    EXPECT_EQ(t->GetD3DTexture(), nullptr);
    EXPECT_EQ(t->GetSource(), nullptr);
    EXPECT_EQ(t->GetDevice(), nullptr);
    EXPECT_EQ(mgr->GetResource("a.tga").get(), nullptr);
    EXPECT_EQ(mgr->get_CurSize(), 0u);
    mgr->FinalCleanup();
}

// ---- the texture-level surface ----

TEST(TextureSurface, ALevelOfATextureFollowsItThroughAReset)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_Texture> t(new k3d::_Texture(&d.device()));
    // Levels of 32 x 16, 16 x 8 and 8 x 4, so level 1 is 16 x 8. The default pool matters: a
    // managed texture would survive the reset below.
    ASSERT_EQ(t->CreateTexture(32, 16, 3, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
    REF<k3d::_TextureSurface> level(new k3d::_TextureSurface(&d.device()));
    EXPECT_EQ(level->CreateFromTexture(t, 1), D3D_OK);
    ASSERT_NE(level->GetD3DSurface(), nullptr);
    EXPECT_EQ(level->GetDesc().Width, 16u);
    EXPECT_EQ(level->GetDesc().Height, 8u);
    EXPECT_EQ(level->GetDesc().Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(level->GetTexture(), t.get());
    EXPECT_EQ(level->GetLevel(), 1u);

    // A reset: the surface and the default-pool texture go, and come back.
    d.device().InvalidateResChain();
    EXPECT_EQ(level->GetD3DSurface(), nullptr);
    EXPECT_EQ(t->GetD3DTexture(), nullptr);
    // Only the surface is restored, yet the texture is back on the next line: the surface restores
    // its texture first, then takes the level from it.
    EXPECT_EQ(level->RestoreObjects(), 1);
    ASSERT_NE(t->GetD3DTexture(), nullptr);
    ASSERT_NE(level->GetD3DSurface(), nullptr);
    EXPECT_EQ(level->GetDesc().Width, 16u);
    IDirect3DSurface9* fromTexture = nullptr;
    static_cast<IDirect3DTexture9*>(t->GetD3DTexture())->GetSurfaceLevel(1, &fromTexture);
    // Compared with the level of the remade texture, which rules out a surface kept from before
    // the reset. GetSurfaceLevel added a reference, released next.
    EXPECT_EQ(fromTexture, level->GetD3DSurface());
    fromTexture->Release();

    for (uint64_t iid : {k3d::IID_TextureSurface, k3d::IID_Surface})
    {
        void* out = nullptr;
        EXPECT_EQ(level->QueryInterface(iid, &out), 1);
        level->Release();
    }
    void* out = nullptr;
    // Refused although the texture has render-target usage: the id goes by the kind of object, not
    // by how the texture was created.
    EXPECT_EQ(level->QueryInterface(k3d::IID_RenderTarget, &out), 0);

    // Its clean-up takes the texture's with it.
    EXPECT_EQ(level->FinalCleanup(), 1);
    EXPECT_EQ(level->GetTexture(), nullptr);
    EXPECT_EQ(t->GetD3DTexture(), nullptr);
    // The texture has been finally cleaned up too, so one that is still needed elsewhere must not
    // be left to a surface that is being cleaned up.
    EXPECT_EQ(t->GetDevice(), nullptr);
}

TEST(TextureSurface, CreateFromTextureByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_Texture> made(new k3d::_Texture(&d.device()));
    ASSERT_EQ(made->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
    // Neither loaded nor created, so it has no Direct3D texture to take a level from.
    REF<k3d::_Texture> unmade(new k3d::_Texture(&d.device()));
    REF<k3d::_Texture> cube(new k3d::_Texture(&d.device()));
    DdsSpec cubeFile;
    cubeFile.width = cubeFile.height = 16;
    cubeFile.mipCount = 1;
    cubeFile.caps2 = 0xFE00;
    cubeFile.fourCC = nullptr;
    REF<VMemoryResPtr> cubeData = Memory("sky.dds", Dds(cubeFile));
    cube->LoadTexture(cubeData.get(), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    // The cube map has to be made first; otherwise its refusal below could come from its not being
    // made instead of from its type.
    ASSERT_EQ(cube->RestoreObjects(), 1);
    ASSERT_EQ(cube->GetD3DTexture()->GetType(), D3DRTYPE_CUBETEXTURE);

    // One surface object goes through the whole sequence, so the order matters: a refusal after a
    // success also shows that the earlier level was let go.
    REF<k3d::_TextureSurface> s(new k3d::_TextureSurface(&d.device()));
    EXPECT_EQ(s->CreateFromTexture(made, 0), D3D_OK);
    EXPECT_NE(s->GetD3DSurface(), nullptr);
    EXPECT_EQ(s->CreateFromTexture(made, 5), D3DERR_INVALIDCALL); // no such level
    EXPECT_EQ(s->GetD3DSurface(), nullptr);
    EXPECT_EQ(s->CreateFromTexture(unmade, 0), D3DERR_INVALIDCALL); // not made yet
    // The refused texture is still remembered, although there is no surface.
    EXPECT_EQ(s->GetTexture(), unmade.get());
    EXPECT_EQ(s->CreateFromTexture(cube, 0), D3DERR_INVALIDCALL); // no 2D level
    // Gives the null call something to drop, so that the nulls after it mean something.
    EXPECT_EQ(s->CreateFromTexture(made, 0), D3D_OK);
    // A null texture is a way to empty the surface, not an error: the answer is 1, which SUCCEEDED
    // accepts.
    EXPECT_EQ(s->CreateFromTexture(nullptr, 0), 1);
    EXPECT_EQ(s->GetD3DSurface(), nullptr);
    EXPECT_EQ(s->GetTexture(), nullptr);
    EXPECT_EQ(s->RestoreObjects(), 1); // nothing to do
}

// ---- saving ----

TEST(Save, TexturesAndSurfacesByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3dtest::TempDir dir("k3dsave");
    const std::string png = (dir.path / "t.png").string(), bmp = (dir.path / "s.bmp").string();
    REF<k3d::_Texture> t(new k3d::_Texture(&d.device()));
    REF<k3d::_Surface> s(new k3d::_Surface(&d.device()));
    // Not made yet: refused.
    EXPECT_EQ(k3d::K3_SaveTexture(png.c_str(), t, D3DXIFF_PNG), E_INVALIDARG);
    EXPECT_EQ(k3d::K3_SaveSurface(bmp.c_str(), s, D3DXIFF_BMP), E_INVALIDARG);
    EXPECT_EQ(k3d::K3_SaveTexture(png.c_str(), nullptr, D3DXIFF_PNG), E_INVALIDARG);
    EXPECT_EQ(k3d::K3_SaveSurface(bmp.c_str(), nullptr, D3DXIFF_BMP), E_INVALIDARG);
    ASSERT_EQ(t->CreateTexture(8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
    // Another size than the texture's 8 x 4, so that a mix-up of the two files would show when
    // they are read back.
    ASSERT_EQ(s->CreateOffscreenPlainSurface(6, 2, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM), D3D_OK);
    // Both objects are made by now, so the missing file name is the one reason left to refuse.
    EXPECT_EQ(k3d::K3_SaveTexture(nullptr, t, D3DXIFF_PNG), E_INVALIDARG);
    EXPECT_EQ(k3d::K3_SaveSurface(nullptr, s, D3DXIFF_BMP), E_INVALIDARG);
    // The refused calls must not have left a file behind, which would also blur the check of the
    // real save.
    EXPECT_FALSE(std::filesystem::exists(png));

    ASSERT_EQ(k3d::K3_SaveTexture(png.c_str(), t, D3DXIFF_PNG), D3D_OK);
    ASSERT_EQ(k3d::K3_SaveSurface(bmp.c_str(), s, D3DXIFF_BMP), D3D_OK);
    ASSERT_EQ(t->SaveToFile((dir.path / "again.dds").string().c_str(), D3DXIFF_DDS), D3D_OK);
    struct Saved
    {
        std::string file;
        UINT width, height;
        D3DXIMAGE_FILEFORMAT format;
    };
    const Saved saved[] = {{png, 8, 4, D3DXIFF_PNG},
                           {bmp, 6, 2, D3DXIFF_BMP},
                           {(dir.path / "again.dds").string(), 8, 4, D3DXIFF_DDS}};
    for (const Saved& w : saved)
    {
        SCOPED_TRACE(w.file);
        REF<VFile2Memory> f = k3d::_F2M(w.file.c_str(), 0);
        // Stops before f is used if the file could not be read, which is also how a save that
        // answered D3D_OK but wrote nothing would show.
        ASSERT_TRUE(f);
        D3DXIMAGE_INFO info{};
        // Reads size and format back from the file's own contents, so the format is judged by what
        // was written and not by the extension. The texels are not compared.
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(f->Ptr(), f->Length(), &info), D3D_OK);
        f->Free();
        EXPECT_EQ(info.Width, w.width);
        EXPECT_EQ(info.Height, w.height);
        EXPECT_EQ(info.ImageFileFormat, w.format);
    }
    // A format D3DX cannot write answers as D3DX does.
    EXPECT_EQ(k3d::K3_SaveTexture((dir.path / "t.ppm").string().c_str(), t, D3DXIFF_PPM), D3DERR_INVALIDCALL);
}
