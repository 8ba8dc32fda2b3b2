// Adapter enumeration on described test adapters: the automatic choice,
// the candidate lists of each level, the PerfHUD adapter, render-target
// formats, the format bit tables and every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "d3d9layer.h"
#include "k3dsetting.h"
#include "k3dtest.h"

using k3dtest::Catch;
using k3dtest::Thrown;

namespace
{
// A Direct3D object of the null back-end over the adapters given.
class Adapters
{
public:
    // The back-end and the adapter list are set through free functions before Direct3DCreate9, so
    // that the object is created over the cards described here. An empty list is allowed and
    // serves the test for no adapter. Keep one Adapters alive at a time, since a second would
    // replace the description under the first.
    explicit Adapters(const std::vector<D3D9AdapterInfo>& adapters)
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        D3D9AdapterDescription desc;
        desc.adapters = adapters;
        D3D9NullSetAdapters(desc);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    }
    // The object is released before the null back-end is reset. The reset runs even when creation
    // gave null, so the described cards do not carry over into the next test.
    ~Adapters()
    {
        if (m_d3d)
            m_d3d->Release();
        D3D9NullReset();
    }
    IDirect3D9* d3d() const { return m_d3d; }

private:
    IDirect3D9* m_d3d;
};

// Returned by value, so a test can edit modes, caps or formats without changing the defaults other
// tests start from. The default list must hold at least one adapter for front() to be valid.
D3D9AdapterInfo DefaultAdapter()
{
    return D3D9NullDefaultAdapters().adapters.front();
}

void Describe(D3D9AdapterInfo& a, const char* text)
{
    // Clearing the whole array first and copying at most its size less one leaves a terminating
    // zero even when the text is too long, which strncpy alone would not do.
    std::memset(a.identifier.Description, 0, sizeof a.identifier.Description);
    std::strncpy(a.identifier.Description, text, sizeof a.identifier.Description - 1);
}

} // namespace

TEST(Enumerate, DefaultSettingsChooseTheFirstCandidateOfEveryLevel)
{
    Adapters adapters({DefaultAdapter()});
    // A null setting asks for the defaults. With 1 as the last argument the constructor itself
    // walks the levels and chooses, so the getters below can be read without calling a setter
    // first.
    k3d::_Enumerate e(adapters.d3d(), nullptr, 1);
    EXPECT_EQ(e.get_Adapter(), 0u);
    EXPECT_EQ(e.DeviceTypes(), (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF}));
    EXPECT_EQ(e.get_Type(), D3DDEVTYPE_HAL);
    // Hardware transform and lighting with a pure device: all four, hardware first.
    EXPECT_EQ(e.VertexProcessings(),
              (std::vector<DWORD>{D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                  D3DCREATE_MIXED_VERTEXPROCESSING, D3DCREATE_PUREDEVICE}));
    EXPECT_EQ(e.get_PresentInterval(), D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(e.AdapterFormats(), std::vector<D3DFORMAT>{D3DFMT_X8R8G8B8});
    EXPECT_EQ(e.BackBufferFormats(), (std::vector<D3DFORMAT>{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}));
    // D32 is not offered by this card: the next of the table that is.
    EXPECT_EQ(e.DSFormats(),
              (std::vector<D3DFORMAT>{D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D32F_LOCKABLE}));
    EXPECT_EQ(e.get_DSFormat(), D3DFMT_D24X8);
    // Entry 0 is no multisampling, so the entry for two samples sits at index 1. The chosen one is
    // again the first.
    ASSERT_EQ(e.MultiSamples().size(), 3u);
    EXPECT_EQ(e.MultiSamples()[1].Type, D3DMULTISAMPLE_2_SAMPLES);
    EXPECT_EQ(e.MultiSamples()[1].QualityLevels, 2u);
    EXPECT_EQ(e.get_MultiSample().Type, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(e.get_MultiSample().QualityLevels, 1u);

    k3d::InitDeviceOpt opt;
    // Both fields are given values beforehand to tell two behaviours apart: FillOpt must overwrite
    // Flags, here down to 0, but must not touch the back buffer count.
    opt.m_d3dpp.BackBufferCount = 2;
    opt.m_d3dpp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    e.FillOpt(opt);
    // The default setting is windowed, where a size of 0 lets Direct3D take the size of the
    // window's client area. The full-screen test below expects a real size instead.
    EXPECT_EQ(opt.m_d3dpp.BackBufferWidth, 0u);
    EXPECT_EQ(opt.m_d3dpp.BackBufferHeight, 0u);
    EXPECT_EQ(opt.m_d3dpp.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(opt.m_d3dpp.AutoDepthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(opt.m_d3dpp.EnableAutoDepthStencil, 1);
    EXPECT_EQ(opt.m_d3dpp.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(opt.m_d3dpp.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(opt.m_d3dpp.MultiSampleType, D3DMULTISAMPLE_NONE);
    // Direct3D counts quality from 0 up to the number of levels less one. The choice has
    // QualityLevels 1, so the quality passed on is 1 - 1 = 0.
    EXPECT_EQ(opt.m_d3dpp.MultiSampleQuality, 0u);
    EXPECT_EQ(opt.m_d3dpp.Flags, 0u);           // lockable not asked for
    EXPECT_EQ(opt.m_d3dpp.BackBufferCount, 2u); // left alone
    EXPECT_EQ(opt.m_dwBehavior, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(opt.m_AdapterFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(opt.m_DevType, D3DDEVTYPE_HAL);
}

// Each row starts from the default setting and card, changes one or two things, and lists what
// every level must then offer. Levels that the change does not concern are expected to stay at
// their default lists.
TEST(Enumerate, LimitsOfTheSettingFilterTheLevels)
{
    struct Case
    {
        const char* what;
        // Edits the setting and the card before either is used; a row that needs only one of them
        // leaves the other parameter unnamed.
        std::function<void(k3d::Setting&, D3D9AdapterInfo&)> change;
        std::vector<DWORD> processings;
        std::vector<UINT> intervals;
        D3DDEVTYPE type;
        std::vector<D3DFORMAT> backBuffers;
    };
    // Named intervals are bits in the caps, but D3DPRESENT_INTERVAL_DEFAULT is 0 and so cannot
    // appear in this mask. The expected lists still begin with it, whatever the card reports.
    const auto all = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                     D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
    // The order matters as much as the contents: the loop below expects the front of the list to
    // be the automatic choice.
    const std::vector<DWORD> allVP = {D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                                      D3DCREATE_PUREDEVICE};
    const std::vector<UINT> windowed = {D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_IMMEDIATE,
                                        D3DPRESENT_INTERVAL_ONE};
    const std::vector<D3DFORMAT> both = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    const Case cases[] = {
        {"windowed never offers two to four", [&](auto&, auto& a) { a.caps.PresentationIntervals = all; },
         allVP, windowed, D3DDEVTYPE_HAL, both},
        {"full screen offers all the card has",
         [&](auto& s, auto& a)
         {
             s.bWindowed = 0;
             a.caps.PresentationIntervals = all;
         },
         allVP,
         {D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_ONE,
          D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR},
         D3DDEVTYPE_HAL,
         both},
        {"no transform and lighting: software only",
         [](auto&, auto& a) { a.caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT; },
         {D3DCREATE_SOFTWARE_VERTEXPROCESSING},
         windowed,
         D3DDEVTYPE_HAL,
         both},
        {"a vertex shader below the minimum: software only",
         [](auto& s, auto&) { s.dwMinVertexShader = D3DVS_VERSION(4, 0); },
         {D3DCREATE_SOFTWARE_VERTEXPROCESSING},
         windowed,
         D3DDEVTYPE_HAL,
         both},
        {"no pure device",
         [](auto&, auto& a) { a.caps.DevCaps &= ~D3DDEVCAPS_PUREDEVICE; },
         {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
          D3DCREATE_MIXED_VERTEXPROCESSING},
         windowed,
         D3DDEVTYPE_HAL,
         both},
        {"software only asked",
         [](auto& s, auto&) { s.bSoftwareVPOnly = 1; },
         {D3DCREATE_SOFTWARE_VERTEXPROCESSING},
         windowed,
         D3DDEVTYPE_HAL,
         both},
        {"software only is ignored for the reference device",
         [](auto& s, auto&)
         {
             // The two flags conflict on purpose. The reference device is expected to win, which
             // leaves all four kinds of vertex processing on offer instead of the software one
             // alone.
             s.bSoftwareVPOnly = 1;
             s.bReference = 1;
         },
         allVP, windowed, D3DDEVTYPE_REF, both},
        {"alpha bits required",
         [](auto& s, auto&) { s.dwMinAlphaBits = 1; },
         allVP,
         windowed,
         D3DDEVTYPE_HAL,
         {D3DFMT_A8R8G8B8}},
        {"compatibility mode keeps X8R8G8B8, R5G6B5 and X1R5G5B5",
         [](auto& s, auto&) { s.bCompatible = 1; },
         allVP,
         windowed,
         D3DDEVTYPE_HAL,
         {D3DFMT_X8R8G8B8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        k3d::Setting setting;
        D3D9AdapterInfo adapter = DefaultAdapter();
        // The change has to come before Adapters is built, because the braces copy the adapter
        // into the list; a later edit would not reach the null back-end.
        c.change(setting, adapter);
        Adapters adapters({adapter});
        k3d::_Enumerate e(adapters.d3d(), &setting, 1);
        EXPECT_EQ(e.VertexProcessings(), c.processings);
        EXPECT_EQ(e.get_VertexProcessing(), c.processings.front());
        EXPECT_EQ(e.PresentIntervals(), c.intervals);
        EXPECT_EQ(e.get_Type(), c.type);
        EXPECT_EQ(e.BackBufferFormats(), c.backBuffers);
    }
    // Hardware only: HAL alone is offered.
    Adapters adapters({DefaultAdapter()});
    // Kept out of the table because it checks the list of device types, which the rows do not
    // hold. By now the Adapters of the last pass has been destroyed, so this one starts from a
    // reset back-end.
    k3d::Setting hal;
    hal.bHardwareOnly = 1;
    EXPECT_EQ(k3d::_Enumerate(adapters.d3d(), &hal, 1).DeviceTypes(),
              std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL});
}

TEST(Enumerate, ModesOfOneSizeMakeOneResolutionWithAtMostEightRates)
{
    D3D9AdapterInfo adapter = DefaultAdapter();
    // The list mixes sizes, repeats 800 x 600 at 60 and has one mode in another format. Only 800 x
    // 600 and 1024 x 768 are expected to remain, in the order of their first appearance.
    adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8},   {1024, 768, 60, D3DFMT_X8R8G8B8},
                     {800, 600, 75, D3DFMT_X8R8G8B8},   {800, 600, 60, D3DFMT_X8R8G8B8},
                     {1600, 1200, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5}};
    // Seven more rates, 80 to 86, for a record that already holds 0 and 60. Six places are left of
    // the eight, so 80 to 85 fit and 86 is dropped without an error.
    for (UINT rate = 80; rate < 87; ++rate) // the 1024 x 768 record fills up
        adapter.modes.push_back({1024, 768, rate, D3DFMT_X8R8G8B8});
    k3d::Setting setting;
    // Shuts out the 1600 x 1200 mode by its width alone; 1024 still passes.
    setting.dwMaxWidth = 1200;
    setting.bWindowed = 0;
    Adapters adapters({adapter});
    k3d::_Enumerate e(adapters.d3d(), &setting, 1);
    const auto& r = e.Resolutions();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Width, 800u);
    EXPECT_EQ(r[0].Height, 600u);
    // Each record leads with 0, the value by which Direct3D is told to pick a rate itself. The
    // modes give 60, 75 and 60 again, and the repeated 60 is stored once, which makes three
    // entries.
    EXPECT_EQ(std::vector<uint32_t>(r[0].RefreshRates, r[0].RefreshRates + r[0].RefreshRateCount),
              (std::vector<uint32_t>{0, 60, 75}));
    EXPECT_EQ(r[1].Width, 1024u);
    EXPECT_EQ(std::vector<uint32_t>(r[1].RefreshRates, r[1].RefreshRates + r[1].RefreshRateCount),
              (std::vector<uint32_t>{0, 60, 80, 81, 82, 83, 84, 85}));

    // Full screen takes the first resolution's size.
    k3d::InitDeviceOpt opt;
    e.FillOpt(opt);
    EXPECT_EQ(opt.m_d3dpp.BackBufferWidth, 800u);
    EXPECT_EQ(opt.m_d3dpp.BackBufferHeight, 600u);
    EXPECT_EQ(opt.m_d3dpp.Windowed, 0);
}

TEST(Enumerate, ThePerfHudAdapterWinsWithTheReferenceDevice)
{
    D3D9AdapterInfo plain = DefaultAdapter();
    D3D9AdapterInfo perfHud = DefaultAdapter();
    Describe(perfHud, "Test PerfHUD adapter");
    // An ordinary choice on this card could give software processing only. Expecting hardware
    // processing further down therefore shows that the PerfHUD choice does not go by the caps.
    perfHud.caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT; // software processing only
    Adapters adapters({plain, perfHud});

    k3d::Setting setting;
    setting.bPerfHUD = 1;
    k3d::_Enumerate e(adapters.d3d(), &setting, 1);
    EXPECT_EQ(e.Adapters().size(), 2u);
    EXPECT_EQ(e.get_Adapter(), 1u);
    // Asking for adapter 0 is no error: the setter returns the adapter really in force, which
    // stays 1. The type setter below treats a request for HAL in the same way.
    EXPECT_EQ(e.set_Adapter(0), 1u);
    EXPECT_EQ(e.get_Type(), D3DDEVTYPE_REF);
    EXPECT_EQ(e.set_Type(D3DDEVTYPE_HAL), D3DDEVTYPE_REF);
    k3d::InitDeviceOpt opt;
    e.FillOpt(opt);
    EXPECT_EQ(opt.m_nAdapter, 1u);
    EXPECT_EQ(opt.m_DevType, D3DDEVTYPE_REF);
    EXPECT_EQ(opt.m_dwBehavior, D3DCREATE_HARDWARE_VERTEXPROCESSING);

    // Not asked for: the ordinal asked holds.
    k3d::_Enumerate plainChoice(adapters.d3d(), nullptr, 1);
    // The same card reached by its ordinal, without bPerfHUD, follows the normal rules: HAL is
    // kept, and the missing transform and lighting leaves software processing.
    EXPECT_EQ(plainChoice.set_Adapter(1), 1u);
    EXPECT_EQ(plainChoice.get_Type(), D3DDEVTYPE_HAL);
    EXPECT_EQ(plainChoice.get_VertexProcessing(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(plainChoice.set_Adapter(0), 0u);
}

TEST(Enumerate, MultisamplingAndCompatibilityReachTheOptions)
{
    Adapters adapters({DefaultAdapter()});
    k3d::Setting setting;
    // The limit is inclusive: two samples are still offered, while the four that the card can do
    // are left out.
    setting.dwMaxMultiSample = 2;
    setting.bLockableBackBuffer = 1;
    k3d::_Enumerate e(adapters.d3d(), &setting, 1);
    ASSERT_EQ(e.MultiSamples().size(), 2u); // 0 and 2, not 4
    e.set_MultiSample(e.MultiSamples()[1]);
    EXPECT_EQ(e.set_DSFormat(D3DFMT_D16), D3DFMT_D16);
    k3d::InitDeviceOpt opt;
    e.FillOpt(opt);
    EXPECT_EQ(opt.m_d3dpp.MultiSampleType, D3DMULTISAMPLE_2_SAMPLES);
    // The entry has QualityLevels 2, as the first test shows, so the highest quality is 2 - 1 = 1.
    EXPECT_EQ(opt.m_d3dpp.MultiSampleQuality, 1u);
    EXPECT_EQ(opt.m_d3dpp.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(opt.m_d3dpp.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);

    // The compatible object is built after these edits, so it sees them from its constructor on.
    // The options filled above are used again, so stale multisample values would show up in the
    // checks.
    setting.bCompatible = 1;
    setting.bLockableBackBuffer = 0;
    setting.bSoftwareVPOnly = 1;
    k3d::_Enumerate compatible(adapters.d3d(), &setting, 1);
    // Two samples are asked for outright, yet the options must come out without multisampling,
    // since compatibility mode overrides the request.
    compatible.set_MultiSample({D3DMULTISAMPLE_2_SAMPLES, 2});
    compatible.FillOpt(opt);
    EXPECT_EQ(opt.m_d3dpp.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(opt.m_d3dpp.MultiSampleQuality, 0u);
    // The setting no longer asks for a lockable back buffer. FillOpt drops a flag that is not
    // wanted, so its presence here comes from compatibility mode.
    EXPECT_EQ(opt.m_d3dpp.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(opt.m_bSoftwareOnly, 1u);
    EXPECT_EQ(opt.m_dwBehavior, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST(Enumerate, RenderTargetFormatsNeedBothMinimumsAndTheAdapter)
{
    Adapters adapters({DefaultAdapter()});
    k3d::_Enumerate e(adapters.d3d(), nullptr, 1);
    EXPECT_EQ(e.SelectRenderTargetFormat(8, 8), D3DFMT_A8R8G8B8);
    // With no minimum the answer is X8R8G8B8, which has no alpha; asking for 8 and 8 above moves
    // the choice on to A8R8G8B8.
    EXPECT_EQ(e.SelectRenderTargetFormat(0, 0), D3DFMT_X8R8G8B8);
    EXPECT_EQ(e.SelectRenderTargetFormat(16, 16), D3DFMT_A16B16G16R16);
    // No format has 64 bits in a channel. The answer is D3DFMT_UNKNOWN, not an exception, so a
    // caller has to test for it.
    EXPECT_EQ(e.SelectRenderTargetFormat(64, 64), D3DFMT_UNKNOWN);
    // R32F counts as a render target although the bit table below gives it 0 colour bits; this
    // check asks the adapter and not the table. DXT1 is block-compressed and is refused.
    EXPECT_EQ(e.CheckRenderTargetFormat(D3DFMT_R32F), 1);
    EXPECT_EQ(e.CheckRenderTargetFormat(D3DFMT_DXT1), 0);
}

TEST(Enumerate, FormatBitsByTable)
{
    struct Case
    {
        D3DFORMAT format;
        // Colour is counted per channel and by the smallest one: R5G6B5 gives 5 and R3G3B2 gives
        // 2. The last number is for a whole pixel, so A2R10G10B10 gives 32.
        UINT colour, alpha, depth, stencil, bits;
    };
    // Depth formats give 0 for the pixel total, and an unknown format gives 0 throughout. For DXT1
    // the total is 4, because a block of 64 bits covers 16 pixels.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 8, 8, 0, 0, 32},
        {D3DFMT_X8R8G8B8, 8, 0, 0, 0, 32},
        {D3DFMT_R5G6B5, 5, 0, 0, 0, 16},
        {D3DFMT_A1R5G5B5, 5, 1, 0, 0, 16},
        {D3DFMT_A4R4G4B4, 4, 4, 0, 0, 16},
        {D3DFMT_R3G3B2, 2, 0, 0, 0, 8},
        {D3DFMT_A2R10G10B10, 10, 2, 0, 0, 32},
        {D3DFMT_A16B16G16R16F, 16, 16, 0, 0, 64},
        {D3DFMT_A32B32G32R32F, 32, 32, 0, 0, 128},
        {D3DFMT_DXT1, 8, 1, 0, 0, 4},
        {D3DFMT_DXT3, 8, 4, 0, 0, 8},
        {D3DFMT_R8G8B8, 8, 0, 0, 0, 24},
        {D3DFMT_D24S8, 0, 0, 24, 8, 0},
        {D3DFMT_D24X4S4, 0, 0, 24, 4, 0},
        {D3DFMT_D15S1, 0, 0, 15, 1, 0},
        {D3DFMT_D32F_LOCKABLE, 0, 0, 32, 0, 0},
        {D3DFMT_D16_LOCKABLE, 0, 0, 16, 0, 0},
        {D3DFMT_R32F, 0, 0, 0, 0, 32},
        {D3DFMT_UNKNOWN, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(k3d::_Enumerate::ColorChannelBits(c.format), c.colour);
        EXPECT_EQ(k3d::_Enumerate::AlphaChannelBits(c.format), c.alpha);
        EXPECT_EQ(k3d::_Enumerate::DepthBits(c.format), c.depth);
        EXPECT_EQ(k3d::_Enumerate::StencilBits(c.format), c.stencil);
        EXPECT_EQ(k3d::_Enumerate::FormatBits(c.format), c.bits);
    }
}

TEST(Enumerate, EveryFailureThrowsItsMessageCodeAndLine)
{
    struct Case
    {
        const char* message;
        uint32_t code;
        int line;
        const char* function;
        // True in the rows with code 0x80070057, where the caller passed something invalid, and
        // false in those with 0x80004002, where no candidate was left at some level.
        bool argument;
        std::function<void()> act;
    };
    // Turns a change into an action to be run later. The inner lambda captures by value because
    // the parameters are gone by the time the loop calls it.
    auto withSetting = [](std::function<void(k3d::Setting&, D3D9AdapterInfo&)> change, bool fill = false)
    {
        return [change, fill]
        {
            k3d::Setting setting;
            D3D9AdapterInfo adapter = DefaultAdapter();
            change(setting, adapter);
            // Declared before the enumeration, so when the constructor below throws, unwinding
            // still releases the Direct3D object and resets the back-end for the next row.
            Adapters adapters({adapter});
            k3d::_Enumerate e(adapters.d3d(), &setting, 1);
            // Only the missing resolution needs this step, since that failure appears when the
            // options are filled. In the other rows built this way the constructor has already
            // thrown.
            if (fill)
            {
                k3d::InitDeviceOpt opt;
                e.FillOpt(opt);
            }
        };
    };
    // The rows follow the order of the levels, and each must pass all earlier levels to reach its
    // own failure. The stencil row, for example, asks for 16 bits where the largest in the table
    // above is 8.
    const Case cases[] = {
        {"k3d::_Enumerate需要有效的IDirect3D接口才能正确初始化", 0x80070057, 121,
         "k3d::_Enumerate::_Enumerate", true, [] { k3d::_Enumerate e(nullptr, nullptr, 0); }},
        {"没有合适的适配器供选择", 0x80004002, 153, "k3d::_Enumerate::_Enumerate", false,
         []
         {
             Adapters adapters({});
             k3d::_Enumerate e(adapters.d3d(), nullptr, 1);
         }},
        {"k3d::_Enumerate::set_Adapter参数无效", 0x80070057, 164, "k3d::_Enumerate::set_Adapter", true,
         []
         {
             Adapters adapters({DefaultAdapter()});
             // The last argument is 0 here so that the failure comes from the explicit call. One
             // adapter is described, so ordinal 0 is the only valid one and 1 is already out of
             // range.
             k3d::_Enumerate e(adapters.d3d(), nullptr, 0);
             e.set_Adapter(1);
         }},
        {"没有合适的适配器格式可供选择", 0x80004002, 364, "k3d::_Enumerate::set_Type", false,
         withSetting([](auto&, auto& a) { a.modes.clear(); })},
        {"没有合适的后备缓冲模式可供选择", 0x80004002, 429, "k3d::_Enumerate::set_AdapterFormat", false,
         withSetting(
             [](auto& s, auto& a)
             {
                 // The adapter format passes with A8R8G8B8; compatibility mode refuses it.
                 s.bCompatible = 1;
                 a.backBuffers = {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true, true}};
             })},
        {"没有合适的深度缓冲模式可供选择", 0x80004002, 579, "k3d::_Enumerate::set_BackbufferFormat", false,
         withSetting([](auto& s, auto&) { s.dwMinStencilBits = 16; })},
        {"没有合适的分辨率可供选择", 0x80004002, 608, "k3d::_Enumerate::FillOpt", false,
         withSetting(
             [](auto& s, auto&)
             {
                 // Full screen is needed for this failure: a windowed setting takes a size of 0
                 // and does not depend on a resolution being found.
                 s.bWindowed = 0;
                 s.dwMinWidth = 4096;
             },
             true)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Catch runs the action and hands back what was thrown as plain fields, so one row can
        // check them all.
        const Thrown t = Catch(c.act);
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(t.code, c.code);
        EXPECT_EQ(t.file, "src/setting");
        EXPECT_EQ(t.line, c.line);
        EXPECT_EQ(t.function, c.function);
        EXPECT_EQ(t.argument, c.argument);
    }
}
