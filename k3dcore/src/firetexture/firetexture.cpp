// The fire texture: the heat grid, its step, the palette and the states to
// draw it with.
#include <cstdlib>

#include "k3ddevice.h"
#include "k3dfiretexture.h"
#include "k3dstate.h"

namespace k3d
{
namespace
{
// One point of a colour curve. The heats in a table must rise strictly, because Channel divides by
// their difference and takes the first segment that reaches up to h.
struct Knot
{
    int heat;
    int value;
};

// A channel through its knots, straight between them, rounded down so
// that a channel reaches full only at its knot.
template <size_t N> constexpr uint32_t Channel(const Knot (&knots)[N], int h)
{
    for (size_t i = 1; i < N; ++i)
        if (h <= knots[i].heat)
        {
            const Knot a = knots[i - 1], b = knots[i];
            const int span = b.heat - a.heat;
            // Red at heat 48 lies between 22 at 32 and 83 at 64: 22 + 61 * 16 / 32 = 22 + 30 = 52.
            // Multiplying before dividing keeps the precision.
            return uint32_t(a.value + (b.value - a.value) * (h - a.heat) / span);
        }
    return uint32_t(knots[N - 1].value);
}

constexpr Knot kRed[] = {{0, 0x04},   {32, 0x16},  {64, 0x53}, {96, 0xB0},
                         {128, 0xF0}, {154, 0xFF}, {255, 0xFF}};
constexpr Knot kGreen[] = {{0, 0x00},   {32, 0x04},  {64, 0x0F},  {96, 0x3C}, {128, 0x91},
                           {160, 0xE0}, {192, 0xFE}, {198, 0xFF}, {255, 0xFF}};
constexpr Knot kBlue[] = {{0, 0x00},   {32, 0x00},  {64, 0x02},  {96, 0x09}, {128, 0x33},
                          {160, 0x7D}, {192, 0xD2}, {220, 0xFF}, {255, 0xFF}};

struct Palette
{
    uint32_t c[256];
};

// Builds the table at compile time as 0x00RRGGBB. The top byte stays 0 because WriteTexture puts
// the heat there.
constexpr Palette MakePalette()
{
    Palette p{};
    for (int h = 0; h < 256; ++h)
        p.c[h] = (Channel(kRed, h) << 16) | (Channel(kGreen, h) << 8) | Channel(kBlue, h);
    // The curves alone would give full white at these two heats; the blue byte is set two lower by
    // hand.
    p.c[222] = p.c[223] = 0x00FFFFFDu;
    return p;
}

constexpr Palette kPalette = MakePalette();

uint32_t FixSize(unsigned n)
{
    // The minimum keeps both sides large enough for Step, which needs three columns and two rows.
    // Odd sizes go up to the next even one: 5 becomes 6.
    if (n <= 4)
        n = 4;
    return (n + 1) & ~1u;
}
} // namespace

const uint32_t kFirePalette[256] = {
#define K3D_FIRE_ROW(i) kPalette.c[i]
#define K3D_FIRE_8(i)                                                                                        \
    K3D_FIRE_ROW(i), K3D_FIRE_ROW(i + 1), K3D_FIRE_ROW(i + 2), K3D_FIRE_ROW(i + 3), K3D_FIRE_ROW(i + 4),     \
        K3D_FIRE_ROW(i + 5), K3D_FIRE_ROW(i + 6), K3D_FIRE_ROW(i + 7)
#define K3D_FIRE_64(i)                                                                                       \
    K3D_FIRE_8(i), K3D_FIRE_8(i + 8), K3D_FIRE_8(i + 16), K3D_FIRE_8(i + 24), K3D_FIRE_8(i + 32),            \
        K3D_FIRE_8(i + 40), K3D_FIRE_8(i + 48), K3D_FIRE_8(i + 56)
    K3D_FIRE_64(0), K3D_FIRE_64(64), K3D_FIRE_64(128), K3D_FIRE_64(192)
#undef K3D_FIRE_64
#undef K3D_FIRE_8
#undef K3D_FIRE_ROW
};

_FireTexture::_FireTexture(_Device* device) : _Texture(device) {}

_FireTexture::~_FireTexture() = default;

// Without a device or a timer the time stands at 0.
int64_t _FireTexture::Now() const
{
    _Device* device = GetDevice();
    SeriesTimer* timer = device ? device->get_MgrTimer() : nullptr;
    return timer ? int64_t(timer->GetTime()) : 0;
}

void _FireTexture::Step()
{
    const uint32_t w = m_nWidth, h = m_nHeight;
    // Fewer than three columns leave no inner column to compute, and a single row has nothing
    // below it to draw heat from.
    if (w < 3 || h < 2 || heat.size() < size_t(w) * h)
        return;
    uint8_t* bottom = heat.data() + size_t(h - 1) * w;
    // The outer columns are never written by a step. InitFire sets them to 0, so they keep cooling
    // the flames at both sides.
    for (uint32_t x = 1; x + 1 < w; ++x)
        bottom[x] = uint8_t(std::rand() % 256);
    // Going from the top down means that the row below still holds the previous step's heat,
    // except for the freshly seeded bottom row. Heat thus climbs one row a step; from the bottom
    // up it would run through the whole grid at once.
    for (uint32_t r = 0; r + 1 < h; ++r)
    {
        uint8_t* row = heat.data() + size_t(r) * w;
        const uint8_t* below = row + w;
        for (uint32_t x = 1; x + 1 < w; ++x)
        {
            // Below 200, 220 and 180 with an own heat of 100 make 700 / 4 = 175, then 174 after
            // cooling. The mean of four bytes is at most 255, so it fits the cell again.
            int v = (below[x - 1] + below[x] + below[x + 1] + row[x]) / 4;
            if (v > 0)
                --v;
            row[x] = uint8_t(v);
        }
    }
}

// Expects the heat grid to hold m_nWidth * m_nHeight cells. Rows are reached by Pitch, which may
// be larger than the width in bytes. The heat becomes the alpha as well as the colour, so heat 0
// is fully transparent.
void _FireTexture::WriteTexture()
{
    auto* texture = static_cast<IDirect3DTexture9*>(GetD3DTexture());
    D3DLOCKED_RECT locked{};
    if (!texture || FAILED(texture->LockRect(0, &locked, nullptr, 0)) || !locked.pBits)
        return;
    for (uint32_t y = 0; y < m_nHeight; ++y)
    {
        auto* out =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
        const uint8_t* row = heat.data() + size_t(y) * m_nWidth;
        for (uint32_t x = 0; x < m_nWidth; ++x)
            out[x] = (uint32_t(row[x]) << 24) | kFirePalette[row[x]];
    }
    texture->UnlockRect(0);
}

int _FireTexture::InitFire(unsigned width, unsigned height)
{
    const uint32_t w = FixSize(width), h = FixSize(height);
    if (FAILED(CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)) || !GetD3DTexture())
        return 0;
    m_nWidth = w;
    m_nHeight = h;
    heat.assign(size_t(w) * h, 0);
    // Runs the fire ahead before it is first shown. Since heat climbs one row a step, a square
    // grid has had time to fill from bottom to top.
    for (uint32_t i = 0; i < w; ++i)
        Step();
    WriteTexture();
    nextStep = Now() + interval;
    return 1;
}

int _FireTexture::RestoreObjects()
{
    if (!GetD3DTexture())
        _Texture::RestoreObjects();
    auto* texture = static_cast<IDirect3DTexture9*>(GetD3DTexture());
    if (!texture || heat.empty())
        return 0;
    const int64_t now = Now();
    // Not due yet: the texture keeps its last picture and the call still counts as a success.
    if (now < nextStep)
        return 1;
    D3DSURFACE_DESC desc{};
    // The texture's own size is adopted if its texel count matches the heat grid; otherwise the
    // indexing in Step and WriteTexture would no longer fit the grid.
    if (SUCCEEDED(texture->GetLevelDesc(0, &desc)) && size_t(desc.Width) * desc.Height == heat.size())
    {
        m_nWidth = desc.Width;
        m_nHeight = desc.Height;
    }
    // Makes up for missed steps but writes the texture once. With nextStep 100, interval 40 and
    // now 190 it steps three times and leaves nextStep at 220. An interval of 0 or less gives a
    // single step, as the loop could not end otherwise.
    do
    {
        Step();
        nextStep += interval;
    } while (interval > 0 && nextStep <= now);
    WriteTexture();
    return 1;
}

void _FireTexture::DefaultRenderState(unsigned long textureFactor, unsigned long stage1Constant)
{
    _Device* device = GetDevice();
    _StateMgr* states = device ? device->GetStateMgr() : nullptr;
    if (!states)
        return;
    _StateMgr::SampleState& s = states->m_SampleState;
    // With wrapping, linear filtering would blend the hot bottom row into the top edge.
    s.Set(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    s.Set(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    s.Set(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    s.Set(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    s.Set(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    _StateMgr::TextStageState& t = states->m_TextStageState;
    // Stage 0 scales the fire's colour and alpha by the texture factor. Stage 1 adds its constant
    // to the colour and passes the alpha through, so the constant brightens without changing the
    // transparency.
    t.Set(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    t.Set(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    t.Set(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    t.Set(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    t.Set(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    t.Set(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    t.Set(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    t.Set(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    t.Set(1, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    t.Set(1, D3DTSS_COLOROP, D3DTOP_ADD);
    t.Set(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    t.Set(1, D3DTSS_COLORARG2, D3DTA_CONSTANT);
    t.Set(1, D3DTSS_CONSTANT, DWORD(stage1Constant));
    device->SetRenderState(D3DRS_TEXTUREFACTOR, DWORD(textureFactor));
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}
} // namespace k3d
