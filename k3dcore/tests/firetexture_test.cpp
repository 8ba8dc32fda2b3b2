// The fire texture on the null device with the device clock set by the
// test: the size rounding, the heat grid's step, the catch-up of missed
// steps and the palette's listed rows.
#include <gtest/gtest.h>

#include "k3dfiretexture.h"
#include "particlefixture.h"

using particletest::ParticleDevice;

TEST(FireTexture, SizesAreRoundedAndTheEdgesStayCold)
{
    ParticleDevice d;
    struct Case
    {
        unsigned w, h, W, H;
    };
    for (const Case c : {Case{3, 7, 4, 8}, Case{1, 1, 4, 4}, Case{5, 6, 6, 6}, Case{16, 9, 16, 10}})
    {
        REF<k3d::_FireTexture> fire(new k3d::_FireTexture(&d.device()));
        ASSERT_EQ(fire->InitFire(c.w, c.h), 1);
        auto* texture = static_cast<IDirect3DTexture9*>(fire->GetD3DTexture());
        ASSERT_TRUE(texture);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, c.W);
        EXPECT_EQ(desc.Height, c.H);
        ASSERT_EQ(fire->heat.size(), size_t(c.W) * c.H);
        for (unsigned y = 0; y < c.H; ++y)
        {
            EXPECT_EQ(fire->heat[y * c.W], 0) << y;
            EXPECT_EQ(fire->heat[y * c.W + c.W - 1], 0) << y;
        }
        // The texels are the heat as alpha over the palette's colour.
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const uint8_t h = fire->heat[(c.H - 1) * c.W + 1];
        const uint32_t texel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                 size_t(c.H - 1) * locked.Pitch)[1];
        texture->UnlockRect(0);
        EXPECT_EQ(texel, (uint32_t(h) << 24) | k3d::kFirePalette[h]);
    }
}

TEST(FireTexture, WeakHeatCoolsAwayAndNeverBelowZero)
{
    ParticleDevice d;
    REF<k3d::_FireTexture> fire(new k3d::_FireTexture(&d.device()));
    ASSERT_EQ(fire->InitFire(6, 6), 1);
    const unsigned w = fire->Width();
    std::fill(fire->heat.begin(), fire->heat.end(), 0);
    fire->heat[1 * w + 2] = 1;
    fire->heat[2 * w + 3] = 2;
    fire->heat[0 * w + 4] = 0;
    fire->Step();
    // Row 0 reads row 1 as it was: (0 + 1 + 0 + 0) / 4 = 0; the 2 in row 2
    // gives (0+2+0+0)/4 = 0 above it; nothing goes below 0. (The row
    // above the fed one is warmed by the feed.)
    for (unsigned r = 0; r + 2 < fire->Height(); ++r)
        for (unsigned x = 0; x < w; ++x)
            EXPECT_EQ(fire->heat[r * w + x], 0) << r << "," << x;
    // A hot row below warms the row above by its average less one.
    std::fill(fire->heat.begin(), fire->heat.end(), 0);
    for (unsigned x = 0; x < w; ++x)
        fire->heat[4 * w + x] = 200;
    fire->Step();
    EXPECT_EQ(fire->heat[3 * w + 2], (200 * 3 + 0) / 4 - 1);
}

TEST(FireTexture, RestoresCatchUpOnTheStepsThatAreDue)
{
    ParticleDevice d;
    REF<k3d::_FireTexture> fire(new k3d::_FireTexture(&d.device()));
    EXPECT_EQ(fire->RestoreObjects(), 0);
    d.clock->now = 1000;
    ASSERT_EQ(fire->InitFire(8, 8), 1);
    const int64_t T = fire->nextStep;
    EXPECT_EQ(T, 1030);
    const auto before = fire->heat;
    d.clock->now = uint64_t(T - 1);
    EXPECT_EQ(fire->RestoreObjects(), 1);
    EXPECT_EQ(fire->heat, before);
    EXPECT_EQ(fire->nextStep, T);
    d.clock->now = uint64_t(T + 70);
    EXPECT_EQ(fire->RestoreObjects(), 1);
    EXPECT_EQ(fire->nextStep, T + 90);
    EXPECT_NE(fire->heat, before);
}

TEST(FireTexture, ThePalettesListedRowsAreExact)
{
    const std::pair<int, uint32_t> rows[] = {{0, 0x00040000},   {32, 0x00160400},  {64, 0x00530F02},
                                             {96, 0x00B03C09},  {128, 0x00F09133}, {160, 0x00FFE07D},
                                             {192, 0x00FFFED2}, {220, 0x00FFFFFF}, {222, 0x00FFFFFD},
                                             {223, 0x00FFFFFD}, {224, 0x00FFFFFF}, {255, 0x00FFFFFF}};
    for (const auto& [h, c] : rows)
        EXPECT_EQ(k3d::kFirePalette[h], c) << h;
    // Red is full first, at 154, then green at 198, then blue at 220.
    EXPECT_EQ(k3d::kFirePalette[153] >> 16, 0xFEu);
    EXPECT_EQ(k3d::kFirePalette[154] >> 16, 0xFFu);
    EXPECT_LT((k3d::kFirePalette[197] >> 8) & 0xFF, 0xFFu);
    EXPECT_EQ((k3d::kFirePalette[198] >> 8) & 0xFF, 0xFFu);
    EXPECT_LT(k3d::kFirePalette[219] & 0xFF, 0xFFu);
    for (int h = 1; h < 256; ++h)
        for (int shift : {16, 8})
            EXPECT_GE((k3d::kFirePalette[h] >> shift) & 0xFF, (k3d::kFirePalette[h - 1] >> shift) & 0xFF)
                << h;
}

TEST(FireTexture, DefaultStatesTintAndAddTheConstant)
{
    ParticleDevice d;
    REF<k3d::_FireTexture> fire(new k3d::_FireTexture(&d.device()));
    fire->DefaultRenderState(0x80FF8000, 0x00102030);
    k3d::_StateMgr& s = d.d.states();
    s.ApplyAll(d.d.d3d(), 1);
    DWORD v = 0;
    d.d.d3d()->GetRenderState(D3DRS_TEXTUREFACTOR, &v);
    EXPECT_EQ(v, 0x80FF8000u);
    d.d.d3d()->GetTextureStageState(1, D3DTSS_CONSTANT, &v);
    EXPECT_EQ(v, 0x00102030u);
    d.d.d3d()->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, DWORD(D3DTOP_ADD));
}
