// The null device's 3D subset as the engine relies on it: adapter queries
// from a description, device loss and reset with the default-pool rule,
// real bytes in every lockable resource, copies, draws with their bindings,
// queries, swap chains, Direct3D 9's refusals, and one device lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "d3d9layer.h"

namespace
{
// The handle is a made-up number and no real window stands behind it. It works because the window
// query installed in SetUp compares handles by value and answers for this one and OtherWindow's.
HWND TestWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x3D3D));
}
// It has to differ from TestWindow's value, since the client size is chosen by comparing the two.
// A swap chain on this window therefore gets a size that the main device's window could not have
// given it.
HWND OtherWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x3D3E));
}

// The fixture owns the Direct3D object and the device through its members, so a test that stores
// its objects there leaves their release to TearDown. Anything a test keeps in a local pointer it
// must release itself, or the live-object count at the end no longer matches.
class Null3D : public ::testing::Test
{
protected:
    // The count of live objects is taken after the reset and the choice of backend, and before a
    // test makes anything. TearDown compares against that number, so objects that were alive
    // earlier do not count as this test's leak.
    void SetUp() override
    {
        D3D9NullReset();
        D3D9SetBackend(D3D9_BACKEND_NULL);
        m_live = D3D9NullLiveObjects();
        // SetWindowQuery hands back the query it replaces. It is kept so that TearDown can put it
        // back, and tests outside this fixture do not go on getting these sizes.
        m_oldQuery = platform_d3d9::SetWindowQuery(
            [](HWND window, platform_d3d9::WindowInfo* info)
            {
                // A handle other than the two test windows gets false, and info is left as it was.
                if (window != TestWindow() && window != OtherWindow())
                    return false;
                // TestWindow is 320x240 and OtherWindow 64x48. Presentation parameters with a size
                // of 0 take the client size of their window, so these numbers come back as back
                // buffer sizes; the swap-chain test expects the 64 and the 48.
                info->clientWidth = window == TestWindow() ? 320 : 64;
                info->clientHeight = window == TestWindow() ? 240 : 48;
                return true;
            });
    }
    // The device goes before the Direct3D object that made it, and both go before the count is
    // compared, because they would count as live themselves. The null device is reset last, after
    // the count has been read. A test that stops at a failed ASSERT skips its own Release calls,
    // so a leak message may just follow from that first failure.
    void TearDown() override
    {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        EXPECT_EQ(D3D9NullLiveObjects(), m_live) << "objects leaked";
        platform_d3d9::SetWindowQuery(m_oldQuery);
        D3D9NullReset();
    }

    // The size and format of the back buffer stay 0, which in a windowed Direct3D 9 device means
    // the window's client size and the current display format. The struct is returned by value, so
    // a test can change its copy before CreateDevice or Reset without touching another's.
    static D3DPRESENT_PARAMETERS Windowed()
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return pp;
    }

    // Returns null when either step fails, so callers assert on the result before they use
    // m_device. The Direct3D object is stored in its member first; if CreateDevice then fails,
    // TearDown still releases it. Tests that need other adapters must call D3D9NullSetAdapters
    // before this.
    IDirect3DDevice9* MakeDevice()
    {
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!m_d3d)
            return nullptr;
        D3DPRESENT_PARAMETERS pp = Windowed();
        // The multithreaded flag matters to the loader-thread test, where two threads call this
        // one device at the same time. The parameters are a named local because CreateDevice takes
        // a pointer to them and may fill in the values that were left 0.
        if (FAILED(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, TestWindow(),
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                                       &m_device)))
            return nullptr;
        // Clearing the log here drops whatever the creation itself recorded, so a test finds only
        // entries of its own calls. The refusal count in the states test depends on this.
        D3D9NullClearLog(m_device);
        return m_device;
    }

    // Dereferences the device's log, so m_device must exist. The reference is to the live vector:
    // entries are added while the test goes on, and an addition can move the earlier ones in
    // memory.
    const std::vector<D3D9NullCall>& Log() { return *D3D9NullLog(m_device); }
    // The log must hold at least one entry. The reference is good for checks right after a call; a
    // test that makes more device calls first should copy the entry, as the indexed-draw test
    // does, or remember its index.
    const D3D9NullCall& Last() { return Log().back(); }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    // The number of live objects at the end of SetUp, which TearDown expects to find again.
    int m_live = 0;
    platform_d3d9::WindowQuery m_oldQuery;
};

// ---- adapters ----

D3D9AdapterDescription TestAdapters()
{
    D3D9AdapterDescription d = D3D9NullDefaultAdapters();
    D3D9AdapterInfo second = d.adapters[0];
    std::strcpy(second.identifier.Description, "Second test card");
    // Only the hardware type is listed, which is why the tests expect questions about the
    // reference device on adapter 1 to be refused.
    second.deviceTypes = {D3DDEVTYPE_HAL};
    // The R5G6B5 mode stands between the X8R8G8B8 ones. Mode indices count within one format, so
    // X8R8G8B8 has indices 0 to 2 here and index 2 is 1280x1024, although that is the fourth entry
    // of the list.
    second.modes = {{640, 480, 60, D3DFMT_X8R8G8B8},
                    {640, 480, 75, D3DFMT_X8R8G8B8},
                    {800, 600, 60, D3DFMT_R5G6B5},
                    {1280, 1024, 85, D3DFMT_X8R8G8B8}};
    second.currentMode = {1280, 1024, 85, D3DFMT_X8R8G8B8};
    // Each row gives the display format, the back buffer format, whether the pair works windowed
    // and whether it works full screen. R5G6B5 is full screen only, so a windowed device with it
    // has to fail.
    second.backBuffers = {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true, true},
                          {D3DFMT_R5G6B5, D3DFMT_R5G6B5, false, true}};
    // Formats not listed for a resource type count as lacking on this card. There is no DXT1 entry
    // and no cube texture entry, and the tests rely on both being refused.
    second.formats = {{D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET},
                      {D3DRTYPE_SURFACE, D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL},
                      {D3DRTYPE_SURFACE, D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL},
                      {D3DRTYPE_TEXTURE, D3DFMT_R32F, D3DUSAGE_QUERY_VERTEXTEXTURE}};
    // Each pair joins a colour format with the depth format that may be used with it. D16 is a
    // supported depth format above, yet it matches R5G6B5 only, so D16 with X8R8G8B8 fails on the
    // match and not on the format.
    second.depthStencilMatches = {{D3DFMT_X8R8G8B8, D3DFMT_D24S8}, {D3DFMT_R5G6B5, D3DFMT_D16}};
    // The last number is the count of quality levels. Valid qualities run from 0 to one less: with
    // 3 levels for four samples, quality 2 is the highest and 3 is refused.
    second.multiSamples = {{D3DFMT_X8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 3},
                           {D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONMASKABLE, 5}};
    second.caps.MaxTextureWidth = 2048;
    second.caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    // Interval two is in the caps on purpose of the windowed case below: its refusal there cannot
    // come from a card that lacks the interval.
    second.caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_TWO;
    second.caps.MaxPointSize = 256.0f;
    // 95 MiB, or 99,614,720 bytes. Both the description and the device's GetAvailableTextureMem
    // must answer exactly this number.
    second.availableTextureMemory = 95u << 20;
    d.adapters.push_back(second);
    return d;
}

// Works on the Direct3D object alone, without a device, so everything asked here is answered from
// the adapter description. The same questions go to both adapters where their descriptions differ,
// which shows that the adapter index is honoured.
TEST_F(Null3D, AdapterQueriesAnswerFromTheDescription)
{
    // The description is installed before Direct3DCreate9, so that the object made next already
    // has the two adapters.
    D3D9NullSetAdapters(TestAdapters());
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    ASSERT_EQ(m_d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Orvane null adapter");
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Second test card");

    // Modes per format, in enumeration order.
    EXPECT_EQ(m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    // Three of the second adapter's four modes are X8R8G8B8; the fourth is counted under R5G6B5 on
    // the next line.
    EXPECT_EQ(m_d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 3u);
    EXPECT_EQ(m_d3d->GetAdapterModeCount(1, D3DFMT_R5G6B5), 1u);
    // A8R8G8B8 is a back buffer format and not a display format, so it has no modes.
    // GetAdapterModeCount returns a plain count and no error code, which is why an adapter index
    // past the end, as on the next line, also answers 0.
    EXPECT_EQ(m_d3d->GetAdapterModeCount(1, D3DFMT_A8R8G8B8), 0u);
    EXPECT_EQ(m_d3d->GetAdapterModeCount(2, D3DFMT_X8R8G8B8), 0u);
    D3DDISPLAYMODE mode{};
    // Index 1 is the second X8R8G8B8 mode, 640x480 at 75 Hz. The refresh rate is checked because
    // the width alone would not tell it from index 0.
    ASSERT_EQ(m_d3d->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    ASSERT_EQ(m_d3d->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 2, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    ASSERT_EQ(m_d3d->EnumAdapterModes(1, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Height, 600u);
    // The format has three modes, so the valid indices are 0 to 2 and 3 is the first one refused.
    EXPECT_EQ(m_d3d->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 3, &mode), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.Height, 768u);
    EXPECT_EQ(mode.RefreshRate, 60u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);

    // The initialiser makes the calls, so each result is already stored in got when the loop
    // compares it. Adding a case takes one row. The rows come in pairs where possible, one
    // accepted and one refused for a single difference, such as R5G6B5 full screen and then
    // windowed.
    struct Check
    {
        const char* what;
        HRESULT got;
        HRESULT want;
    } checks[] = {
        {"default: A8R8G8B8 back buffer, windowed",
         m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK},
        {"default: R5G6B5 back buffer",
         m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE),
         D3DERR_NOTAVAILABLE},
        {"second: R5G6B5 full screen only",
         m_d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK},
        {"second: R5G6B5 windowed",
         m_d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE},
        {"second: no reference device",
         m_d3d->CheckDeviceType(1, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
         D3DERR_INVALIDCALL},
        {"default: depth-stencil D24S8",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                  D3DFMT_D24S8),
         D3D_OK},
        {"default: no D32",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                  D3DFMT_D32),
         D3DERR_NOTAVAILABLE},
        {"default: render target G16R16F",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                                  D3DFMT_G16R16F),
         D3D_OK},
        {"default: blending on A8R8G8B8 textures",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                  D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
         D3D_OK},
        {"default: no blending on R32F",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                  D3DRTYPE_TEXTURE, D3DFMT_R32F),
         D3DERR_NOTAVAILABLE},
        {"default: vertex texture R32F",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_QUERY_VERTEXTEXTURE,
                                  D3DRTYPE_TEXTURE, D3DFMT_R32F),
         D3D_OK},
        {"default: no vertex texture A8B8G8R8",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_QUERY_VERTEXTEXTURE,
                                  D3DRTYPE_TEXTURE, D3DFMT_A8B8G8R8),
         D3DERR_NOTAVAILABLE},
        {"default: DXT5 texture, usage 0",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5),
         D3D_OK},
        {"default: not a display format",
         m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5),
         D3DERR_NOTAVAILABLE},
        {"second: A8R8G8B8 render-target texture",
         m_d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                  D3DFMT_A8R8G8B8),
         D3D_OK},
        {"second: no cube texture",
         m_d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_CUBETEXTURE,
                                  D3DFMT_A8R8G8B8),
         D3DERR_NOTAVAILABLE},
        {"default: D24S8 on A8R8G8B8",
         m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8),
         D3D_OK},
        {"second: D16 on R5G6B5",
         m_d3d->CheckDepthStencilMatch(1, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D16), D3D_OK},
        {"second: D16 on X8R8G8B8",
         m_d3d->CheckDepthStencilMatch(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16),
         D3DERR_NOTAVAILABLE},
    };
    // EXPECT and not ASSERT, so that one wrong answer does not hide the others; the text in what
    // names the row.
    for (const Check& c : checks)
        EXPECT_EQ(c.got, c.want) << c.what;

    // Levels says what must be in the output afterwards. A sample type that is valid but
    // unsupported writes 0. Type 17 lies beyond the highest Direct3D 9 type, 16 samples, and is
    // refused without touching the output, so the 77 put there beforehand remains.
    struct Samples
    {
        UINT adapter;
        D3DFORMAT format;
        D3DMULTISAMPLE_TYPE type;
        HRESULT result;
        DWORD levels;
    } samples[] = {
        {1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, D3D_OK, 1},
        {1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, D3D_OK, 3},
        {1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONMASKABLE, D3D_OK, 5},
        {1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, D3DERR_NOTAVAILABLE, 0},
        {1, D3DFMT_R5G6B5, D3DMULTISAMPLE_4_SAMPLES, D3DERR_NOTAVAILABLE, 0},
        {0, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, D3D_OK, 2},
        {0, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_TYPE(17), D3DERR_INVALIDCALL, 77},
    };
    for (const Samples& s : samples)
    {
        // Set again for each row. Otherwise a number left by the row before could pass for an
        // answer of this one.
        DWORD levels = 77;
        EXPECT_EQ(
            m_d3d->CheckDeviceMultiSampleType(s.adapter, D3DDEVTYPE_HAL, s.format, TRUE, s.type, &levels),
            s.result)
            << s.adapter << " " << s.type;
        EXPECT_EQ(levels, s.levels) << s.adapter << " " << s.type;
    }

    // Caps round-trip, with the adapter and type of the question.
    D3DCAPS9 caps{};
    ASSERT_EQ(m_d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Taken from a second call of TestAdapters, so fields inherited from the default adapter can
    // be compared without writing their values here.
    const D3DCAPS9 want = TestAdapters().adapters[1].caps;
    EXPECT_EQ(caps.AdapterOrdinal, 1u);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(2, 0));
    EXPECT_EQ(caps.PresentationIntervals, want.PresentationIntervals);
    EXPECT_EQ(caps.MaxPointSize, 256.0f);
    EXPECT_EQ(caps.DevCaps, want.DevCaps);
    EXPECT_EQ(caps.TextureFilterCaps, want.TextureFilterCaps);
    EXPECT_EQ(caps.MaxVertexShaderConst, want.MaxVertexShaderConst);
    // The same missing device type has two refusals: CheckDeviceType answered D3DERR_INVALIDCALL
    // above, while GetDeviceCaps answers D3DERR_NOTAVAILABLE.
    EXPECT_EQ(m_d3d->GetDeviceCaps(1, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);

    // The memory sizes have no query on IDirect3D9, so they are read from the description behind
    // the object.
    const D3D9AdapterDescription* described = D3D9AdapterDescriptionOf(m_d3d);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->adapters[1].availableTextureMemory, 95u << 20);
    EXPECT_EQ(described->adapters[0].localVideoMemory, 256u << 20);
}

// First tries to create devices on the second adapter with one unsuitable setting at a time, then
// makes a good one and asks it about itself. MakeDevice is not used because it always takes
// adapter 0. The final device goes into m_device so that TearDown releases it.
TEST_F(Null3D, TheDeviceAnswersForItsAdapterAndRefusesWhatTheAdapterCannot)
{
    D3D9NullSetAdapters(TestAdapters());
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    const DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    // The first row is the one that must succeed, and it shows that the common settings are sound.
    // The others fail for different reasons: D24X8 is not in the card's formats, D16 is but does
    // not match X8R8G8B8, and R5G6B5 with D16 matches but is not allowed windowed.
    struct Case
    {
        const char* what;
        D3DFORMAT backBuffer;
        D3DFORMAT depth;
        D3DMULTISAMPLE_TYPE samples;
        // Four samples have 3 quality levels on this adapter, so the quality of 3 in the table is
        // one past the last valid value, 2.
        DWORD quality;
        // 0 is the default interval. Interval two is in this adapter's caps, so its row is refused
        // because the device is windowed.
        UINT interval;
        HRESULT result;
    } cases[] = {
        {"a plain windowed device", D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, D3D_OK},
        {"a depth format the card lacks", D3DFMT_X8R8G8B8, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, 0,
         D3DERR_INVALIDCALL},
        {"depth not matching the back buffer", D3DFMT_X8R8G8B8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 0,
         D3DERR_INVALIDCALL},
        {"a back buffer only for full screen", D3DFMT_R5G6B5, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 0,
         D3DERR_INVALIDCALL},
        {"a quality beyond the levels", D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 3, 0,
         D3DERR_INVALIDCALL},
        {"interval two windowed", D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
         D3DPRESENT_INTERVAL_TWO, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases)
    {
        D3DPRESENT_PARAMETERS pp = Windowed();
        pp.BackBufferFormat = c.backBuffer;
        pp.AutoDepthStencilFormat = c.depth;
        pp.MultiSampleType = c.samples;
        pp.MultiSampleQuality = c.quality;
        pp.PresentationInterval = c.interval;
        // A local pointer and not m_device, because each successful row makes a device of its own
        // that must be gone before the leak count.
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(m_d3d->CreateDevice(1, D3DDEVTYPE_HAL, TestWindow(), flags, &pp, &device), c.result)
            << c.what;
        if (device)
            device->Release();
    }
    // Fresh parameters, since the loop's copies were changed for their rows.
    D3DPRESENT_PARAMETERS pp = Windowed();
    // The refused call gets the address of m_device too. The next line can only use the member
    // again because nothing was created here.
    EXPECT_EQ(m_d3d->CreateDevice(1, D3DDEVTYPE_REF, TestWindow(), flags, &pp, &m_device),
              D3DERR_NOTAVAILABLE);
    ASSERT_EQ(m_d3d->CreateDevice(1, D3DDEVTYPE_HAL, TestWindow(), flags, &pp, &m_device), D3D_OK);

    EXPECT_EQ(m_device->GetAvailableTextureMem(), 95u << 20);
    D3DCAPS9 caps{};
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.AdapterOrdinal, 1u);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(m_device->GetDisplayMode(0, &mode), D3D_OK);
    // Adapter 1's desktop is 1280 wide and adapter 0's is 1024, so this tells which adapter the
    // device reports.
    EXPECT_EQ(mode.Width, 1280u);
    D3DDEVICE_CREATION_PARAMETERS made{};
    ASSERT_EQ(m_device->GetCreationParameters(&made), D3D_OK);
    EXPECT_EQ(made.AdapterOrdinal, 1u);
    EXPECT_EQ(made.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(made.hFocusWindow, TestWindow());
    EXPECT_EQ(made.BehaviorFlags, flags);

    // Textures follow the caps and the formats of this adapter.
    IDirect3DTexture9* texture = nullptr;
    // MaxTextureWidth is 2048 on this adapter, so 4096 fails on the caps even though the format is
    // supported.
    EXPECT_EQ(m_device->CreateTexture(4096, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL)
        << "wider than the caps allow";
    EXPECT_EQ(m_device->CreateTexture(64, 64, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL)
        << "a format this card lacks";
    EXPECT_EQ(texture, nullptr);
    // A refused creation is still logged, with the type and format that were asked for. This entry
    // belongs to the DXT1 call, the later of the two.
    ASSERT_EQ(Log().back().kind, D3D9_CALL_CREATE);
    EXPECT_EQ(Log().back().format, D3DFMT_DXT1);
    EXPECT_EQ(Log().back().resourceType, D3DRTYPE_TEXTURE);
}

// ---- loss and reset ----

TEST_F(Null3D, ResetWaitsForDefaultPoolResourcesAndManagedOnesKeepTheirBytes)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The fill covers Pitch times 4 rows, the whole level, including any bytes a row may have
    // beyond its 16 bytes of pixels.
    std::memset(locked.pBits, 0x5A, size_t(locked.Pitch) * 4);
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    IDirect3DTexture9* target = nullptr;
    // This texture is what stands in the way of the first reset attempted in the right state.
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      &target, nullptr),
              D3D_OK);
    // Bound so that there is something for the reset to clear; GetTexture further down must answer
    // null for stage 0.
    m_device->SetTexture(0, managed);

    // The injected sequence: lost twice, then ready to reset.
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(m_device,
                                             {D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}));
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = Windowed();
    // Reset is refused with the loss itself here. The rule about default-pool resources comes into
    // play only once the level is D3DERR_DEVICENOTRESET.
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_DEVICELOST) << "not while lost";
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << "the last level holds";

    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL) << "a default-pool texture is alive";
    EXPECT_EQ(Last().kind, D3D9_CALL_RESET);
    EXPECT_EQ(Last().result, D3DERR_INVALIDCALL);
    // A refused reset changes nothing about the state: the device still waits for one.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    target->Release();
    // An explicit size is used in place of the client size. 100x50 differs from the window's
    // 320x240, so the checks below can tell the new back buffer from the old.
    pp.BackBufferWidth = 100;
    pp.BackBufferHeight = 50;
    // Success also ends the injected list: the level is D3D_OK again, and Present works without
    // new levels being set.
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The new back buffer has the new size; bindings are gone.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 100u);
    EXPECT_EQ(desc.Height, 50u);
    D3DVIEWPORT9 viewport{};
    m_device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 100u);
    // Starts as a pointer that is not null, and is not dereferenced, so the null below proves that
    // GetTexture wrote its output.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);

    // Holding the back buffer is holding a default-pool resource.
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL);
    back->Release();
    EXPECT_EQ(m_device->Reset(&pp), D3D_OK);

    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // 16 bytes are the four 4-byte pixels of the first row. That the fill value is still there
    // shows that the bytes outlived the resets.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[i], 0x5A) << "byte " << i;
    managed->UnlockRect(0);
    managed->Release();
}

// Each object is created, seen to block the reset and released before the next one, so each
// refusal has a single cause. No loss is injected: the rule holds for a working device too.
// Creating objects goes on working after a refused reset.
TEST_F(Null3D, SwapChainsQueriesAndDepthSurfacesAlsoStopAReset)
{
    ASSERT_NE(MakeDevice(), nullptr);
    D3DPRESENT_PARAMETERS pp = Windowed();
    IDirect3DSwapChain9* chain = nullptr;
    // The size is left 0, so the chain takes it from OtherWindow. The handle belongs to the extra
    // chain; pp remains the main device's parameters for the Reset calls.
    D3DPRESENT_PARAMETERS extra{};
    extra.Windowed = TRUE;
    extra.SwapEffect = D3DSWAPEFFECT_DISCARD;
    extra.hDeviceWindow = OtherWindow();
    ASSERT_EQ(m_device->CreateAdditionalSwapChain(&extra, &chain), D3D_OK);
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL);
    chain->Release();

    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL);
    query->Release();

    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(
        m_device->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
        D3D_OK);
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL);
    depth->Release();

    // System-memory resources and declarations survive a reset.
    IDirect3DVertexBuffer9* kept = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, 0, D3DPOOL_SYSTEMMEM, &kept, nullptr), D3D_OK);
    // This success says two things: the system-memory buffer, still alive, does not count, and the
    // releases above left nothing behind that does.
    EXPECT_EQ(m_device->Reset(&pp), D3D_OK);
    kept->Release();

    // An internal error: Present and Reset answer it until the device goes.
    D3D9NullSetCooperativeLevels(m_device, {D3DERR_DRIVERINTERNALERROR});
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_DRIVERINTERNALERROR);
}

// ---- buffers, declarations and draws ----

TEST_F(Null3D, TheBufferLimitCountsEachBufferAsAtLeastAPage)
{
    ASSERT_NE(MakeDevice(), nullptr);
    D3D9NullSetMaxBufferBytes(4 * 4096);
    // Keeps the accepted buffers, both to release them and because they must stay alive to fill
    // the limit.
    std::vector<IDirect3DVertexBuffer9*> made;
    for (int i = 0; i < 4; ++i)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(m_device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        made.push_back(vb);
    }
    // Four tiny buffers fill four pages: a fifth, vertex or index, is refused.
    IDirect3DVertexBuffer9* vb = nullptr;
    // The tests of refusal accept any code other than D3D_OK; which one it is does not matter
    // here. The output pointer must still be null.
    EXPECT_NE(m_device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    EXPECT_EQ(vb, nullptr);
    IDirect3DIndexBuffer9* ib = nullptr;
    EXPECT_NE(m_device->CreateIndexBuffer(2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    // A release gives its page back.
    made.back()->Release();
    // Taken off the list at once, so that the loop below does not release the same buffer again.
    // The 2-byte index buffer that follows then takes the page that came free.
    made.pop_back();
    ASSERT_EQ(m_device->CreateIndexBuffer(2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ib->Release();
    for (IDirect3DVertexBuffer9* b : made)
        b->Release();
    // With all released, one buffer of the whole limit fits, one byte more does not.
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * 4096, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    vb->Release();
    EXPECT_NE(m_device->CreateVertexBuffer(4 * 4096 + 1, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
}

// The first half follows the bytes of one dynamic buffer through discard, no-overwrite and
// read-only locks. The second half takes a static index buffer through the locks that must be
// refused. Data is shared by both, which the checks for null make use of.
TEST_F(Null3D, ADynamicBufferLockedWithDiscardKeepsTheNewBytes)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DVertexBuffer9* dynamic = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                           &dynamic, nullptr),
              D3D_OK);
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer.
    ASSERT_EQ(dynamic->Lock(0, 0, &data, 0), D3D_OK);
    std::memset(data, 0x11, 96);
    ASSERT_EQ(dynamic->Unlock(), D3D_OK);
    // After a discard the old contents may not be relied on, so all 96 bytes are written again.
    // Each byte gets its own index as its value, which lets a later read tell where in the buffer
    // it points.
    ASSERT_EQ(dynamic->Lock(0, 0, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
    for (int i = 0; i < 96; ++i)
        static_cast<uint8_t*>(data)[i] = uint8_t(i);
    ASSERT_EQ(dynamic->Unlock(), D3D_OK);
    // With each byte equal to its index, the first byte at offset 32 must be 32. A lock that
    // ignored the offset would give 0.
    ASSERT_EQ(dynamic->Lock(32, 16, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 32) << "a lock at an offset points there";
    ASSERT_EQ(dynamic->Unlock(), D3D_OK);
    // The buffer was made write-only, and the read still gives real bytes because the null device
    // keeps them in memory.
    ASSERT_EQ(dynamic->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    for (int i = 0; i < 96; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(data)[i], uint8_t(i));
    dynamic->Unlock();

    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(dynamic->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 96u);
    EXPECT_EQ(desc.Usage, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Type, D3DRTYPE_VERTEXBUFFER);

    IDirect3DIndexBuffer9* plain = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    // The buffer holds 12 bytes. Offset 8 with size 8 would end at 16, and offset 13 starts past
    // the end, where a size of 0 has nothing left to cover. The two flags are refused because they
    // need D3DUSAGE_DYNAMIC.
    struct Lock
    {
        const char* what;
        UINT offset, size;
        DWORD flags;
    } refused[] = {
        {"discard on a static buffer", 0, 0, D3DLOCK_DISCARD},
        {"no-overwrite on a static buffer", 0, 0, D3DLOCK_NOOVERWRITE},
        {"past the end", 8, 8, 0},
        {"an offset beyond the buffer", 13, 0, 0},
    };
    for (const Lock& l : refused)
    {
        EXPECT_EQ(plain->Lock(l.offset, l.size, &data, l.flags), D3DERR_INVALIDCALL) << l.what;
        // On the first row data still holds the pointer from the last successful lock, so the
        // refusal must have set it to null.
        EXPECT_EQ(data, nullptr) << l.what;
        // Refused locks are logged as well, with the flags as they were passed.
        EXPECT_EQ(Last().kind, D3D9_CALL_LOCK) << l.what;
        EXPECT_EQ(Last().flags, l.flags) << l.what;
    }
    ASSERT_EQ(plain->Lock(0, 0, &data, 0), D3D_OK);
    // Locks do not nest on this device: the second is refused and adds nothing, so a single Unlock
    // frees the buffer and another one is an error.
    EXPECT_EQ(plain->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL) << "a locked buffer";
    EXPECT_EQ(plain->Unlock(), D3D_OK);
    EXPECT_EQ(plain->Unlock(), D3DERR_INVALIDCALL);
    plain->Release();
    dynamic->Release();
}

// Binds one thing at a time and tries a draw between the steps, so each refusal names the binding
// that is missing at that point. With everything bound, the logged draw must carry exactly those
// objects. The ranges are then pushed past the buffers one by one.
TEST_F(Null3D, AnIndexedDrawLogsTheStreamsIndicesAndDeclarationInForce)
{
    ASSERT_NE(MakeDevice(), nullptr);
    // Positions come from stream 0 and texture coordinates from stream 1, so a draw with this
    // declaration needs both streams bound.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    D3DVERTEXELEMENT9 back[4]{};
    UINT count = 0;
    // With a null array the call only reports the number of elements. The end marker is counted,
    // so two real elements give 3.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(declaration->GetDeclaration(back, &count), D3D_OK);
    EXPECT_EQ(back[1].Usage, D3DDECLUSAGE_TEXCOORD);
    // The end marker is copied out too, and stream 0xFF is how D3DDECL_END identifies itself.
    EXPECT_EQ(back[2].Stream, 0xFF);

    IDirect3DVertexBuffer9* positions = nullptr;
    IDirect3DVertexBuffer9* uvs = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    // Room for four vertices: 12 bytes each for the three floats of a position, 8 each for the two
    // floats of a coordinate below. The index buffer holds six 16-bit indices, two triangles. The
    // range checks further down go just past these numbers.
    ASSERT_EQ(
        m_device->CreateVertexBuffer(4 * 12, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &positions, nullptr),
        D3D_OK);
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * 8, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &uvs, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                          &indices, nullptr),
              D3D_OK);

    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL)
        << "nothing bound";
    // A refused draw is logged like an accepted one and differs in its result.
    EXPECT_EQ(Last().kind, D3D9_CALL_DRAW_INDEXED);
    EXPECT_EQ(Last().result, D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "nothing bound";

    ASSERT_EQ(m_device->SetVertexDeclaration(declaration), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, positions, 0, 12), D3D_OK);
    // Stream 0 is bound by now, but the declaration also reads stream 1, so the draw is still
    // refused.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "stream 1 is empty";
    ASSERT_EQ(m_device->SetStreamSource(1, uvs, 0, 8), D3D_OK);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL)
        << "no index buffer";
    ASSERT_EQ(m_device->SetIndices(indices), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // A copy and not a reference, because the draws that follow add to the log.
    const D3D9NullCall draw = Last();
    EXPECT_EQ(draw.kind, D3D9_CALL_DRAW_INDEXED);
    EXPECT_EQ(draw.primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(draw.vertexCount, 4u);
    EXPECT_EQ(draw.primitiveCount, 2u);
    EXPECT_EQ(draw.declaration, declaration);
    EXPECT_EQ(draw.indices, indices);
    EXPECT_EQ(draw.fvf, 0u) << "a declaration replaces the vertex format";
    // Only streams with a buffer bound are listed, in stream order.
    ASSERT_EQ(draw.streams.size(), 2u);
    EXPECT_EQ(draw.streams[0].buffer, positions);
    EXPECT_EQ(draw.streams[0].stride, 12u);
    EXPECT_EQ(draw.streams[1].stream, 1u);
    EXPECT_EQ(draw.streams[1].buffer, uvs);
    EXPECT_FALSE(draw.outsideScene);

    // Ranges beyond the buffers are refused, not read.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 5, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // A strip of two triangles uses four vertices, all there are. Starting one vertex later, as in
    // the next call, asks for vertices 1 to 4.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL) << "a fifth vertex";

    // A vertex format replaces the declaration.
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(Last().declaration, nullptr);
    EXPECT_EQ(Last().fvf, D3DFVF_XYZ);
    EXPECT_EQ(m_device->EndScene(), D3D_OK);

    // The offsets differ, yet both elements are a position with usage index 0, and a declaration
    // may have each usage and index only once.
    const D3DVERTEXELEMENT9 twice[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* refused = nullptr;
    EXPECT_EQ(m_device->CreateVertexDeclaration(twice, &refused), D3DERR_INVALIDCALL) << "one usage twice";
    EXPECT_EQ(refused, nullptr);

    declaration->Release();
    positions->Release();
    uvs->Release();
    indices->Release();
}

// Shows that the log stores a copy of the vertices at the time of the draw: the buffer is refilled
// straight after it, and the old values must still be in the entry. The numbers also pin down how
// the stream offset and the start vertex add up.
TEST_F(Null3D, ADrawByVertexFormatKeepsItsVerticesAsDrawn)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(5 * 12, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                           &buffer, nullptr),
              D3D_OK);
    // Writes base, base + 1 and so on over the 15 floats, five vertices of three. An ASSERT in a
    // lambda leaves only the lambda, so after a failed lock the test itself would go on.
    auto fill = [&](float base)
    {
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        for (int i = 0; i < 15; ++i)
            static_cast<float*>(data)[i] = base + float(i);
        buffer->Unlock();
    };
    fill(0.0f);
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ), D3D_OK);
    // The offset of 12 bytes skips one vertex and the start vertex of 1 skips another. The
    // triangle is therefore vertices 2 to 4 of the buffer, floats 6 to 14, and ends exactly at its
    // end.
    ASSERT_EQ(m_device->SetStreamSource(0, buffer, 12, 12), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3D_OK);
    // The index is kept and not a reference, because the refill makes more device calls and the
    // log may move.
    const size_t drawn = Log().size() - 1;
    fill(100.0f); // refilled for the next draw
    const D3D9NullCall& draw = Log()[drawn];
    // Three vertices of 12 bytes: only what the draw used is stored, and not the whole buffer.
    ASSERT_EQ(draw.vertices.size(), 3u * 12u);
    float first[9];
    std::memcpy(first, draw.vertices.data(), sizeof first);
    // The offset's vertex, then the start vertex's: from the sixth float.
    EXPECT_EQ(first[0], 6.0f);
    EXPECT_EQ(first[8], 14.0f);
    EXPECT_EQ(m_device->EndScene(), D3D_OK);
    buffer->Release();
}

// Injects refused locks in two ways, at once and after a lock that passes, and each time locks
// again straight afterwards. That lock could not succeed if the refused one had left the buffer
// marked as locked.
TEST_F(Null3D, AnInjectedBufferLockFaultRefusesOneLockAndLeavesTheBufferUnlocked)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer,
                                           nullptr),
              D3D_OK);
    // Starts as a pointer that is not null, so the check below shows that a refused lock clears
    // it.
    void* data = reinterpret_cast<void*>(1);
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 1);
    // Any failure code will do; callers that test with FAILED must see it.
    EXPECT_TRUE(FAILED(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    // After one lock that passes.
    D3D9NullInjectFaultAfter(D3D9_NULL_FAULT_LOCK_BUFFER, 1, 1);
    EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_TRUE(FAILED(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)));
    EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    buffer->Release();
}

// Draws that pass their vertices and indices directly have no buffers to name in the log, so the
// entry holds the bytes themselves. No scene is open here, and the draw is accepted all the same.
TEST_F(Null3D, DrawsFromMemoryLogTheirIndicesAndVertices)
{
    ASSERT_NE(MakeDevice(), nullptr);
    const float vertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(
        m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, 12),
        D3DERR_INVALIDCALL)
        << "no vertex format or declaration";
    m_device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(
        m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, 12),
        D3D_OK);
    // The index bytes are in data and the vertex bytes in vertices. Two triangles take six 16-bit
    // indices, 12 bytes, and four vertices of 12 bytes make 48.
    ASSERT_EQ(Last().data.size(), sizeof indices);
    EXPECT_EQ(std::memcmp(Last().data.data(), indices, sizeof indices), 0);
    ASSERT_EQ(Last().vertices.size(), sizeof vertices);
    EXPECT_EQ(Last().indexFormat, D3DFMT_INDEX16);
    // Everything else is as in the accepted draw, so the format is the cause: an index format must
    // be one of the two index types.
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_A8, vertices, 12),
              D3DERR_INVALIDCALL);
}

// ---- textures ----

TEST_F(Null3D, BlockCompressedLevelsAreSizedInBlocks)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(64, 16, 7, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 7u);
    // Level 0 is 64x16: 16 blocks across at 8 bytes give a pitch of 128, and 4 rows of them 512
    // bytes. Level 1 is 32x8: 64 times 2 rows is 128. From level 2, 16x4, there is one row, and
    // from level 4, 4x1, a single block of 8 bytes.
    const int sizes[7] = {512, 128, 32, 16, 8, 8, 8};
    const int pitches[7] = {128, 64, 32, 16, 8, 8, 8};
    for (UINT level = 0; level < 7; ++level)
    {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(locked.Pitch, pitches[level]) << "level " << level;
        // Adding 3 rounds up. Level 3 is 2 pixels high and (2 + 3) / 4 gives 1 row, where a plain
        // division would give 0.
        const int rows = int((desc.Height + 3) / 4);
        EXPECT_EQ(locked.Pitch * rows, sizes[level]) << "level " << level;
        texture->UnlockRect(level);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(level, &surface), D3D_OK);
        // The bytes stored for the level must be exactly pitch times rows, with nothing extra at
        // the end.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(D3D9NullSurfaceBytes(surface, &bytes, nullptr));
        EXPECT_EQ(bytes.size(), size_t(sizes[level])) << "level " << level;
        surface->Release();
    }
    // Rectangles lock on whole blocks only.
    D3DLOCKED_RECT locked{};
    // Left 4, top 4, right 8, bottom 8 is exactly one block. The second rectangle starts at column
    // 2, in the middle of a block, and is refused.
    RECT block{4, 4, 8, 8};
    ASSERT_EQ(texture->LockRect(0, &locked, &block, 0), D3D_OK);
    texture->UnlockRect(0);
    RECT split{2, 0, 8, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &split, 0), D3DERR_INVALIDCALL);
    texture->Release();

    IDirect3DTexture9* refused = nullptr;
    // 30 is not a multiple of 4. The rule is for the size of the texture itself; the small levels
    // above, down to 1x1, are narrower than a block and fine.
    EXPECT_EQ(m_device->CreateTexture(30, 16, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &refused, nullptr),
              D3DERR_INVALIDCALL)
        << "a width that is not whole blocks";
}

// The longest possible chain halves the largest side down to 1. 64 gives 64, 32, 16, 8, 4, 2 and
// 1, so 7 levels are accepted and 9 are not.
TEST_F(Null3D, ALevelCountBeyondTheChainIsRefused)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture(64, 64, 9, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(Last().kind, D3D9_CALL_CREATE);
    // The log keeps the count as it was asked for, so a test can see what a refused caller wanted.
    EXPECT_EQ(Last().levels, 9u);
    ASSERT_EQ(m_device->CreateTexture(64, 64, 7, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 7u);
    texture->Release();
    IDirect3DVolumeTexture9* volume = nullptr;
    // For a volume the depth counts as well: 32 is the largest side, and 32, 16, 8, 4, 2, 1 makes
    // 6.
    EXPECT_EQ(
        m_device->CreateVolumeTexture(8, 8, 32, 7, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr),
        D3DERR_INVALIDCALL)
        << "8x8x32 has 6 levels";
    // A level count of 0 asks for the full chain.
    ASSERT_EQ(
        m_device->CreateVolumeTexture(8, 8, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr),
        D3D_OK);
    EXPECT_EQ(volume->GetLevelCount(), 6u);
    volume->Release();
}

// Fills a system-memory texture, copies it into a default-pool one and compares every level. The
// destination cannot be locked, so its bytes are read through D3D9NullSurfaceBytes. The refusals
// at the end use the same textures and change one condition at a time.
TEST_F(Null3D, UpdateTextureCopiesEveryLevel)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DTexture9* staging = nullptr;
    IDirect3DTexture9* final = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 8, 0, 0, D3DFMT_DXT3, D3DPOOL_SYSTEMMEM, &staging, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(16, 8, 0, 0, D3DFMT_DXT3, D3DPOOL_DEFAULT, &final, nullptr), D3D_OK);
    const UINT levels = staging->GetLevelCount();
    // Both textures ask for the full chain; the larger side of 16 gives 5 levels, from 16x8 to
    // 1x1.
    ASSERT_EQ(levels, 5u);
    for (UINT level = 0; level < levels; ++level)
    {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(staging->LockRect(level, &locked, nullptr, 0), D3D_OK);
        D3DSURFACE_DESC desc{};
        staging->GetLevelDesc(level, &desc);
        // Each level gets its own value, 0xA0 to 0xA4, so a level copied from the wrong source
        // level would show. The rows are rows of blocks, rounded up.
        std::memset(locked.pBits, int(0xA0 + level), size_t(locked.Pitch) * ((desc.Height + 3) / 4));
        staging->UnlockRect(level);
    }
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(final->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "a static default-pool texture";

    ASSERT_EQ(m_device->UpdateTexture(staging, final), D3D_OK);
    EXPECT_EQ(Last().kind, D3D9_CALL_UPDATETEXTURE);
    EXPECT_EQ(Last().source, staging);
    EXPECT_EQ(Last().object, final);
    for (UINT level = 0; level < levels; ++level)
    {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(final->GetSurfaceLevel(level, &surface), D3D_OK);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(D3D9NullSurfaceBytes(surface, &bytes, nullptr));
        surface->Release();
        // Without this, an empty result would pass, as the loop below would have nothing to
        // compare.
        ASSERT_FALSE(bytes.empty());
        for (uint8_t b : bytes)
            ASSERT_EQ(b, 0xA0 + level) << "level " << level;
    }

    // Direct3D 9's rules: system memory into the default pool, the same
    // format and levels.
    IDirect3DTexture9* managed = nullptr;
    IDirect3DTexture9* fewer = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 8, 0, 0, D3DFMT_DXT3, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(16, 8, 2, 0, D3DFMT_DXT3, D3DPOOL_DEFAULT, &fewer, nullptr), D3D_OK);
    // The first call has a managed source, the second goes from the default pool to system memory,
    // and the third has 5 levels against 2. The pools, sizes and formats are otherwise those of
    // the copy that worked.
    EXPECT_EQ(m_device->UpdateTexture(managed, final), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->UpdateTexture(final, staging), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->UpdateTexture(staging, fewer), D3DERR_INVALIDCALL);
    EXPECT_EQ(Last().result, D3DERR_INVALIDCALL);
    // The copy from the same pair worked above, so the open lock is the one thing that is
    // different. It is closed again before the textures are released.
    staging->LockRect(0, &locked, nullptr, 0);
    EXPECT_EQ(m_device->UpdateTexture(staging, final), D3DERR_INVALIDCALL) << "a locked source";
    staging->UnlockRect(0);
    managed->Release();
    fewer->Release();
    staging->Release();
    final->Release();
}

// Marks every level of every face with its own number and reads some back through the surfaces, so
// two faces sharing storage would be noticed. The volume texture in the second half checks the
// same for slices.
TEST_F(Null3D, ACubeTextureHasSixFacesOfItsLevels)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    ASSERT_EQ(cube->GetLevelCount(), 4u);
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < 4; ++level)
        {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, 0), D3D_OK);
            // 4 bytes per pixel with no padding: 32, 16, 8 and 4 bytes for the four levels.
            EXPECT_EQ(locked.Pitch, int((8u >> level) * 4));
            // The face is in the high four bits and the level in the low four. The largest mark is
            // 5 * 16 + 3 = 83, so it fits in a byte.
            static_cast<uint8_t*>(locked.pBits)[0] = uint8_t(face * 16 + level);
            cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
        }
    D3DLOCKED_RECT locked{};
    // Faces are 0 to 5; the cast makes a value just past them.
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(6), 0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    for (UINT face = 0; face < 6; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 2, &surface), D3D_OK);
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        EXPECT_EQ(desc.Width, 2u);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(D3D9NullSurfaceBytes(surface, &bytes, nullptr));
        // Level 2 is 2 pixels wide, and its mark for face 3, for instance, is 3 * 16 + 2 = 50.
        EXPECT_EQ(bytes[0], face * 16 + 2) << "face " << face;
        surface->Release();
    }
    ASSERT_EQ(m_device->SetTexture(3, cube), D3D_OK);
    cube->Release();

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(m_device->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &volume, nullptr),
              D3D_OK);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    EXPECT_EQ(box.RowPitch, 4);
    EXPECT_EQ(box.SlicePitch, 16);
    // L8 has one byte per texel, so a row is 4 bytes and a slice 16. Byte 16 + 5 is slice 1, row
    // 1, column 1.
    static_cast<uint8_t*>(box.pBits)[16 + 5] = 0x77;
    volume->UnlockBox(0);
    // The order is left, top, right, bottom, front, back. The box starts at column 1, row 1, slice
    // 1, so its pointer must be 16 + 4 + 1 = 21 bytes into the level, at the byte just written.
    D3DBOX part{1, 1, 3, 3, 1, 2};
    ASSERT_EQ(volume->LockBox(0, &box, &part, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(box.pBits)[0], 0x77);
    volume->UnlockBox(0);
    ASSERT_EQ(m_device->SetTexture(D3DVERTEXTEXTURESAMPLER0 + 1, volume), D3D_OK);
    volume->Release();
}

// ---- targets, swap chains, queries ----

TEST_F(Null3D, StretchRectCopiesATargetIntoATextureLevel)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(
        m_device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &source, nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(source->LockRect(&locked, nullptr, 0), D3D_OK);
    // Each pixel holds its row in the high four bits of the low byte and its column in the low
    // four, with full alpha. Rows are found through Pitch in bytes, hence the cast to uint8_t
    // before adding.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                0xFF000000u | uint32_t(y * 16 + x);
    source->UnlockRect();

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* again = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &again), D3D_OK);
    EXPECT_EQ(again, level) << "one surface per level";
    // The second GetSurfaceLevel returned the same object but added a reference, which has to be
    // given back separately.
    again->Release();
    EXPECT_EQ(level->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "a render-target texture";

    ASSERT_EQ(m_device->StretchRect(source, nullptr, level, nullptr, D3DTEXF_POINT), D3D_OK);
    std::vector<uint8_t> bytes;
    UINT pitch = 0;
    ASSERT_TRUE(D3D9NullSurfaceBytes(level, &bytes, &pitch));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint32_t got;
            // Copied with memcpy, since the bytes come in a uint8_t vector and are not uint32_t
            // objects.
            std::memcpy(&got, bytes.data() + y * pitch + x * 4, 4);
            EXPECT_EQ(got, 0xFF000000u | uint32_t(y * 16 + x)) << x << "," << y;
        }

    // Scaled down by point sampling: the pixel under each centre.
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(
        m_device->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr),
        D3D_OK);
    // The call asks for linear filtering, and the null device still takes a single pixel.
    ASSERT_EQ(m_device->StretchRect(level, nullptr, small, nullptr, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_TRUE(D3D9NullSurfaceBytes(small, &bytes, &pitch));
    uint32_t corner;
    // One row and one pixel in, the lower right pixel. Its centre, 1.5, lies at 3.0 in the source,
    // so pixel 3,3 is taken: 3 * 16 + 3 = 0x33. A mean of the four pixels around that point would
    // give about 0x2A.
    std::memcpy(&corner, bytes.data() + pitch + 4, 4);
    EXPECT_EQ(corner, 0xFF000000u | 0x33u);

    // Direct3D 9's refusals.
    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(
        m_device->CreateRenderTarget(4, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &other, nullptr),
        D3D_OK);
    IDirect3DSurface9* memory = nullptr;
    ASSERT_EQ(
        m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr),
        D3D_OK);
    IDirect3DTexture9* plain = nullptr;
    // In the default pool like the working destination, but without render-target usage, so that
    // usage is what the refusal is about.
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    IDirect3DSurface9* plainLevel = nullptr;
    plain->GetSurfaceLevel(0, &plainLevel);
    // The right edge of 5 is one past the 4-pixel source.
    const RECT outside{0, 0, 5, 4};
    struct Refused
    {
        const char* what;
        IDirect3DSurface9* from;
        const RECT* fromRect;
        IDirect3DSurface9* to;
    } refused[] = {
        {"formats differ", source, nullptr, other},
        {"a system-memory destination", source, nullptr, memory},
        {"into a plain texture level", source, nullptr, plainLevel},
        {"a rectangle outside the source", source, &outside, level},
        {"a surface onto itself", source, nullptr, source},
    };
    for (const Refused& r : refused)
    {
        EXPECT_EQ(m_device->StretchRect(r.from, r.fromRect, r.to, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
            << r.what;
        // The refusal must be logged under the same kind as a copy that worked.
        EXPECT_EQ(Last().kind, D3D9_CALL_STRETCHRECT) << r.what;
    }
    plainLevel->Release();
    plain->Release();
    memory->Release();
    other->Release();
    small->Release();
    level->Release();
    texture->Release();
    source->Release();
}

// Goes through the rules of the colour slots, the viewport tied to slot 0 and the depth surface.
// The getters add references to the back buffer and the depth surface, so both are released at the
// end though the test did not create them.
TEST_F(Null3D, RenderTargetSlotsFollowDirect3DRules)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                           nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(1, target), D3D_OK);
    IDirect3DSurface9* got = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(1, &got), D3D_OK);
    EXPECT_EQ(got, target);
    got->Release();
    ASSERT_EQ(m_device->SetRenderTarget(1, nullptr), D3D_OK);
    // Filled with a pointer that is not null and holds no extra reference, so the check shows that
    // GetRenderTarget clears its output on an empty slot.
    got = target;
    EXPECT_EQ(m_device->GetRenderTarget(1, &got), D3DERR_NOTFOUND);
    EXPECT_EQ(got, nullptr) << "an empty slot answers null";
    EXPECT_EQ(m_device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL) << "target 0 is never empty";
    // The slots are 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(m_device->SetRenderTarget(4, target), D3DERR_INVALIDCALL) << "four targets";

    // Target 0 brings a viewport over all of it.
    ASSERT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
    D3DVIEWPORT9 viewport{};
    m_device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 64u);
    EXPECT_EQ(viewport.Height, 32u);
    // One pixel wider than the 64-pixel target. The next viewport ends at 8 + 16 = 24 both ways
    // and lies inside.
    const D3DVIEWPORT9 tooWide{0, 0, 65, 32, 0.0f, 1.0f};
    EXPECT_EQ(m_device->SetViewport(&tooWide), D3DERR_INVALIDCALL);
    const D3DVIEWPORT9 inside{8, 8, 16, 16, 0.0f, 0.5f};
    EXPECT_EQ(m_device->SetViewport(&inside), D3D_OK);
    EXPECT_EQ(Last().viewport.X, 8u);
    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);

    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(m_device->SetDepthStencilSurface(target), D3DERR_INVALIDCALL) << "not a depth surface";
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
    // Set to a pointer that is not null for the same reason as before the empty colour slot.
    got = target;
    EXPECT_EQ(m_device->GetDepthStencilSurface(&got), D3DERR_NOTFOUND);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL)
        << "no depth surface bound";
    // The surface is needed again, because the clear below includes stencil. It has the D24S8
    // format from Windowed, so it has stencil bits.
    ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
    const D3DRECT rects[2] = {{0, 0, 4, 4}, {8, 8, 9, 9}};
    ASSERT_EQ(m_device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0x102030, 1.0f, 7), D3D_OK);
    ASSERT_EQ(Last().rects.size(), 2u);
    // The log holds the rectangles themselves in the order given. 8 is the left edge of the second
    // one.
    EXPECT_EQ(Last().rects[1].x1, 8);
    depth->Release();
    back->Release();
    target->Release();
}

// An additional chain on the smaller window shows where its size and format come from. Afterwards
// its back buffer is used beyond the release of the chain, which only works because the surface
// keeps its chain alive.
TEST_F(Null3D, SwapChainsPresentAndReportTheirBackBuffer)
{
    ASSERT_NE(MakeDevice(), nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = OtherWindow();
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(m_device->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
    // pp went in with a size of 0. The 64x48 of OtherWindow also shows that hDeviceWindow was used
    // and not the 320x240 focus window.
    EXPECT_EQ(pp.BackBufferWidth, 64u) << "the window's client size, written back";
    EXPECT_EQ(pp.BackBufferHeight, 48u);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    // The back buffer format was left 0 too, and the chain took the display format.
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(desc.Usage & D3DUSAGE_RENDERTARGET);
    // A plain copy of the pointer without a reference, so nothing is lost when the refused call
    // sets it to null. The chain has one back buffer, which makes index 1 invalid.
    IDirect3DSurface9* none = back;
    EXPECT_EQ(chain->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    EXPECT_EQ(Last().kind, D3D9_CALL_SWAPCHAIN_PRESENT);
    EXPECT_EQ(Last().object, chain);
    // The back buffer holds the chain: released together.
    chain->Release();
    // GetDevice gives out a reference of its own, released below apart from the fixture's
    // m_device.
    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(back->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, m_device);
    owner->Release();
    back->Release();

    pp.Windowed = FALSE;
    // Chain still has the address of the chain released above, so the null check that follows
    // shows that the refused call overwrote it.
    EXPECT_EQ(m_device->CreateAdditionalSwapChain(&pp, &chain), D3DERR_INVALIDCALL) << "windowed only";
    EXPECT_EQ(chain, nullptr);
}

// Follows an event query and an occlusion query from creation to result. The null device has no
// work to wait for, so an event is done as soon as it is issued, while an occlusion query still
// insists on a begin before its end.
TEST_F(Null3D, EventQueriesAreSupportedAndDoneOnceIssued)
{
    ASSERT_NE(MakeDevice(), nullptr);
    // With no output pointer nothing is created; the call just answers whether the type is
    // supported. Timestamps are not among the default adapter's queries.
    EXPECT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), D3D_OK) << "supported";
    EXPECT_EQ(m_device->CreateQuery(D3DQUERYTYPE_TIMESTAMP, nullptr), D3DERR_NOTAVAILABLE);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    EXPECT_EQ(query->GetType(), D3DQUERYTYPE_EVENT);
    EXPECT_EQ(query->GetDataSize(), sizeof(BOOL));
    EXPECT_EQ(query->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL) << "an event only ends";
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    EXPECT_EQ(Last().kind, D3D9_CALL_QUERY_ISSUE);
    BOOL done = FALSE;
    EXPECT_EQ(query->GetData(&done, sizeof done, D3DGETDATA_FLUSH), S_OK);
    EXPECT_TRUE(done);
    // One byte is less than the BOOL that GetDataSize reported, so the call is refused.
    EXPECT_EQ(query->GetData(&done, 1, 0), D3DERR_INVALIDCALL);

    // An occlusion query is pending between its begin and its end; nothing
    // is drawn, so no pixel passes.
    IDirect3DQuery9* occlusion = nullptr;
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &occlusion), D3D_OK);
    EXPECT_EQ(occlusion->Issue(D3DISSUE_END), D3DERR_INVALIDCALL) << "an end without a begin";
    ASSERT_EQ(occlusion->Issue(D3DISSUE_BEGIN), D3D_OK);
    // 99 makes it visible that the finished query really writes its 0.
    DWORD pixels = 99;
    EXPECT_EQ(occlusion->GetData(&pixels, sizeof pixels, 0), S_FALSE);
    ASSERT_EQ(occlusion->Issue(D3DISSUE_END), D3D_OK);
    EXPECT_EQ(occlusion->GetData(&pixels, sizeof pixels, 0), S_OK);
    EXPECT_EQ(pixels, 0u);

    D3D9NullSetCooperativeLevels(m_device, {D3DERR_DEVICELOST});
    // The query was done a moment ago, but once the device is lost GetData reports the loss.
    // Releasing the queries still works in that state.
    EXPECT_EQ(query->GetData(&done, sizeof done, 0), D3DERR_DEVICELOST);
    occlusion->Release();
    query->Release();
}

// Tests first that timing queries appear when the adapter lists them, then that a test can script
// the answers of a query. Scripted answers are used one per GetData call, and when they run out
// the query goes back to its usual answer.
TEST_F(Null3D, QueriesAnswerWhatTheTestGivesThemInTurnThenAsBefore)
{
    // Timing queries where the adapter offers them, with their record sizes.
    D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
    // The sizes are those of the Direct3D 9 records, which are made of 4-byte floats: four, five,
    // five and two of them.
    const std::pair<D3DQUERYTYPE, DWORD> timings[] = {{D3DQUERYTYPE_PIPELINETIMINGS, 16},
                                                      {D3DQUERYTYPE_INTERFACETIMINGS, 20},
                                                      {D3DQUERYTYPE_BANDWIDTHTIMINGS, 20},
                                                      {D3DQUERYTYPE_CACHEUTILIZATION, 8}};
    EXPECT_EQ(std::count(adapters.adapters[0].queries.begin(), adapters.adapters[0].queries.end(),
                         D3DQUERYTYPE_PIPELINETIMINGS),
              0)
        << "not offered by default";
    for (const auto& [type, size] : timings)
        adapters.adapters[0].queries.push_back(type);
    // The description must be in place before MakeDevice, since that is where the Direct3D object
    // and the device are made.
    D3D9NullSetAdapters(adapters);
    ASSERT_NE(MakeDevice(), nullptr);
    for (const auto& [type, size] : timings)
    {
        IDirect3DQuery9* q = nullptr;
        ASSERT_EQ(m_device->CreateQuery(type, &q), D3D_OK) << type;
        EXPECT_EQ(q->GetDataSize(), size);
        EXPECT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
        EXPECT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
        // Filled with 0xAA so that a byte left unwritten would show up in the comparison with
        // zeros.
        std::vector<uint8_t> record(size, 0xAA);
        EXPECT_EQ(q->GetData(record.data(), size, 0), S_OK);
        EXPECT_EQ(record, std::vector<uint8_t>(size, 0));
        q->Release();
    }

    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
    D3D9NullQueryAnswer pixels;
    // The low byte comes first, so 0x34, 0x12 and two bytes of 0 read as the DWORD 0x1234.
    pixels.data = {0x34, 0x12}; // shorter than the result: the rest is 0
    // Three answers in order: a result with data, not ready, and a lost device. The lost device
    // belongs to the answer alone; the device itself stays as it was, which the success two calls
    // later shows.
    ASSERT_TRUE(D3D9NullSetQueryAnswers(q, {pixels, {S_FALSE, {}}, {D3DERR_DEVICELOST, {}}}));
    EXPECT_FALSE(D3D9NullSetQueryAnswers(nullptr, {pixels}));
    DWORD count = 99;
    // The size is too small, so the call fails before an answer is taken, and the next call still
    // gets the first one.
    EXPECT_EQ(q->GetData(&count, 1, 0), D3DERR_INVALIDCALL) << "a refused call takes no answer";
    EXPECT_EQ(q->GetData(&count, sizeof count, 0), S_OK);
    EXPECT_EQ(count, 0x1234u);
    // Changed from 0x1234 so that the next check can tell an untouched value from one written
    // again.
    count = 7;
    EXPECT_EQ(q->GetData(&count, sizeof count, 0), S_FALSE);
    EXPECT_EQ(count, 7u) << "nothing written while not ready";
    EXPECT_EQ(q->GetData(&count, sizeof count, 0), D3DERR_DEVICELOST);
    // The query has not been issued at any point, and its usual answer is still ready with a count
    // of 0.
    EXPECT_EQ(q->GetData(&count, sizeof count, 0), S_OK) << "past the answers: as before";
    EXPECT_EQ(count, 0u);
    q->Release();
}

// ---- states and validation ----

TEST_F(Null3D, StatesAreLoggedRawAndOutOfRangeOnesAreRefused)
{
    ASSERT_NE(MakeDevice(), nullptr);
    D3DMATRIX world{};
    world._11 = 2.0f;
    world._44 = 1.0f;
    ASSERT_EQ(m_device->SetTransform(D3DTS_WORLDMATRIX(3), &world), D3D_OK);
    // World matrix 3 is transform state 256 + 3 = 259; the log keeps that raw number.
    EXPECT_EQ(Last().type, 259u);
    EXPECT_EQ(Last().matrix._11, 2.0f);
    D3DMATRIX back{};
    ASSERT_EQ(m_device->GetTransform(D3DTS_WORLDMATRIX(3), &back), D3D_OK);
    EXPECT_EQ(back._11, 2.0f);
    ASSERT_EQ(m_device->GetTransform(D3DTS_VIEW, &back), D3D_OK);
    EXPECT_EQ(back._11, 1.0f) << "identity by default";
    // The vertex samplers are 257 to 260, so 258 is the second of them. The table below uses 256
    // and 261, on either side of the range.
    ASSERT_EQ(m_device->SetSamplerState(258, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(Last().stage, 258u);
    EXPECT_EQ(Last().type, D3DSAMP_MINFILTER);
    // Stage 7 is the last texture stage; stage 8 is in the table of refusals.
    ASSERT_EQ(m_device->SetTextureStageState(7, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    EXPECT_EQ(Last().value, D3DTOP_SELECTARG1);

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0.0f, -1.0f, 0.0f};
    // Lights can have any index, and 20 is set without the ones below it.
    ASSERT_EQ(m_device->SetLight(20, &light), D3D_OK);
    ASSERT_EQ(m_device->LightEnable(20, TRUE), D3D_OK);
    D3DLIGHT9 got{};
    ASSERT_EQ(m_device->GetLight(20, &got), D3D_OK);
    EXPECT_EQ(got.Direction.y, -1.0f);
    // This refusal does not reach the log. If getters were logged, the count of refusals below
    // would be one too high.
    EXPECT_EQ(m_device->GetLight(21, &got), D3DERR_INVALIDCALL) << "never set";
    ASSERT_EQ(m_device->LightEnable(21, TRUE), D3D_OK) << "enabling makes the default light";
    ASSERT_EQ(m_device->GetLight(21, &got), D3D_OK);
    EXPECT_EQ(got.Type, D3DLIGHT_DIRECTIONAL);
    // The default light shines along positive z.
    EXPECT_EQ(got.Direction.z, 1.0f);
    D3DMATERIAL9 material{};
    material.Power = 8.0f;
    ASSERT_EQ(m_device->SetMaterial(&material), D3D_OK);
    D3DMATERIAL9 gotMaterial{};
    ASSERT_EQ(m_device->GetMaterial(&gotMaterial), D3D_OK);
    EXPECT_EQ(gotMaterial.Power, 8.0f);
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers of four floats starting at 254 fill 254 and 255, the last two. The table
    // starts the same data at 255, which would end at 257 of 256.
    ASSERT_EQ(m_device->SetVertexShaderConstantF(254, constants, 2), D3D_OK);
    EXPECT_EQ(Last().index, 254u);
    ASSERT_EQ(Last().data.size(), sizeof constants);
    EXPECT_EQ(std::memcmp(Last().data.data(), constants, sizeof constants), 0);
    ASSERT_EQ(m_device->SetNPatchMode(2.0f), D3D_OK);
    EXPECT_EQ(Last().segments, 2.0f);

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    IDirect3DTexture9* memory = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr),
              D3D_OK);
    // The inner cone, Theta, is wider than the outer one, Phi: 1.0 against 0.5. The type,
    // direction and range are reasonable, so the cones are the cause of the refusal.
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Direction = {0.0f, 0.0f, 1.0f};
    spot.Range = 10.0f;
    spot.Theta = 1.0f;
    spot.Phi = 0.5f;
    const D3DVIEWPORT9 depthsOutside{0, 0, 10, 10, 0.0f, 2.0f};
    // The initialiser makes the calls, and a braced list is evaluated from left to right, so the
    // order of rows is the order of the log entries. A new row has to be a call that is both
    // refused and logged, or the comparison by position below fails.
    struct Refused
    {
        const char* what;
        HRESULT result;
        D3D9_NULL_CALL kind;
    } refused[] = {
        {"stage 8", m_device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE),
         D3D9_CALL_SET_TEXTURESTAGESTATE},
        {"stage state 0", m_device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(0), 0),
         D3D9_CALL_SET_TEXTURESTAGESTATE},
        {"sampler 16", m_device->SetSamplerState(16, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP),
         D3D9_CALL_SET_SAMPLERSTATE},
        {"sampler 256", m_device->SetSamplerState(256, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP),
         D3D9_CALL_SET_SAMPLERSTATE},
        {"sampler 261", m_device->SetSamplerState(261, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP),
         D3D9_CALL_SET_SAMPLERSTATE},
        {"sampler state 14", m_device->SetSamplerState(0, D3DSAMPLERSTATETYPE(14), 0),
         D3D9_CALL_SET_SAMPLERSTATE},
        {"texture transform of stage 8",
         m_device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + 8), &world), D3D9_CALL_SET_TRANSFORM},
        {"transform state 1", m_device->SetTransform(D3DTRANSFORMSTATETYPE(1), &world),
         D3D9_CALL_SET_TRANSFORM},
        {"world matrix 256", m_device->SetTransform(D3DTS_WORLDMATRIX(256), &world), D3D9_CALL_SET_TRANSFORM},
        {"no matrix", m_device->SetTransform(D3DTS_VIEW, nullptr), D3D9_CALL_SET_TRANSFORM},
        {"a spot cone inside out", m_device->SetLight(0, &spot), D3D9_CALL_SET_LIGHT},
        {"no material", m_device->SetMaterial(nullptr), D3D9_CALL_SET_MATERIAL},
        {"depths outside [0, 1]", m_device->SetViewport(&depthsOutside), D3D9_CALL_SET_VIEWPORT},
        {"vertex constants past 256", m_device->SetVertexShaderConstantF(255, constants, 2),
         D3D9_CALL_SET_VS_CONSTANT_F},
        {"pixel bool constants past 16", m_device->SetPixelShaderConstantB(15, nullptr, 2),
         D3D9_CALL_SET_PS_CONSTANT_B},
        {"stream 16", m_device->SetStreamSource(16, nullptr, 0, 0), D3D9_CALL_SET_STREAMSOURCE},
        {"a draw with nothing bound", m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D9_CALL_DRAW},
    };
    for (const Refused& r : refused)
    {
        EXPECT_EQ(r.result, D3DERR_INVALIDCALL) << r.what;
    }
    // Every refusal is in the log, in order, with its result.
    std::vector<const D3D9NullCall*> refusals;
    for (const D3D9NullCall& c : Log())
        if (c.result == D3DERR_INVALIDCALL)
            refusals.push_back(&c);
    // An ASSERT, because the loop below indexes both lists with the same number.
    ASSERT_EQ(refusals.size(), std::size(refused));
    for (size_t i = 0; i < refusals.size(); ++i)
        EXPECT_EQ(refusals[i]->kind, refused[i].kind) << refused[i].what;
    // Textures outside the samplers, or out of video memory, are refused
    // and logged; the last vertex sampler takes one.
    EXPECT_EQ(m_device->SetTexture(16, texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(Last().stage, 16u);
    EXPECT_EQ(Last().result, D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetTexture(261, texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(Last().stage, 261u);
    EXPECT_EQ(m_device->SetTexture(0, memory), D3DERR_INVALIDCALL) << "a system-memory texture";
    EXPECT_EQ(Last().texture, memory);
    // 260 is the fourth and last vertex sampler, and 261 was refused above.
    EXPECT_EQ(m_device->SetTexture(260, texture), D3D_OK);
    EXPECT_EQ(Last().result, D3D_OK);
    memory->Release();
    texture->Release();
}

// Shader code comes as a bare pointer without a length, so the device has to find the end by
// walking through the tokens. The first half checks that walk and the copy it makes; the rest
// checks which version words each kind of shader accepts.
TEST_F(Null3D, ShadersKeepTheTokensTheyWereMadeFrom)
{
    ASSERT_NE(MakeDevice(), nullptr);
    // Version, a two-word comment, a body word, the end token.
    const DWORD vs[] = {D3DVS_VERSION(3, 0), 0x0002FFFE, 0x0000FFFF, 0x12345678, 0x0300001F, 0x0000FFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs, &shader), D3D_OK);
    // As with declarations, a null buffer asks for the size only, here in bytes, hence the
    // division by 4 below.
    UINT size = 0;
    ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, sizeof vs) << "an end token inside a comment does not end the stream";
    std::vector<DWORD> back(size / 4);
    ASSERT_EQ(shader->GetFunction(back.data(), &size), D3D_OK);
    // Word 3 lies behind the false end token, so it could only be kept if the comment was skipped
    // as a whole.
    EXPECT_EQ(back[3], 0x12345678u);
    ASSERT_EQ(m_device->SetVertexShader(shader), D3D_OK);
    EXPECT_EQ(Last().object, shader);

    // The default adapter's caps allow pixel shaders up to 3.0. The second array is well formed
    // too, but its version word is that of a vertex shader.
    const DWORD ps4[] = {D3DPS_VERSION(4, 0), 0x0000FFFF};
    const DWORD wrongKind[] = {D3DVS_VERSION(2, 0), 0x0000FFFF};
    IDirect3DPixelShader9* pixel = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(ps4, &pixel), D3DERR_INVALIDCALL) << "above the caps";
    EXPECT_EQ(m_device->CreatePixelShader(wrongKind, &pixel), D3DERR_INVALIDCALL) << "a vertex shader";
    EXPECT_EQ(m_device->CreatePixelShader(nullptr, &pixel), D3DERR_INVALIDCALL);
    const DWORD ps[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
    ASSERT_EQ(m_device->CreatePixelShader(ps, &pixel), D3D_OK);
    // The cast gives the device a vertex shader under the pixel shader type. The compiler cannot
    // object any more, so the refusal has to come from a check of the object itself.
    EXPECT_EQ(m_device->SetPixelShader(reinterpret_cast<IDirect3DPixelShader9*>(shader)), D3DERR_INVALIDCALL)
        << "not a pixel shader";
    ASSERT_EQ(m_device->SetPixelShader(pixel), D3D_OK);
    shader->Release();
    pixel->Release();
}

// ---- threads ----

TEST_F(Null3D, ALoaderThreadFillsTexturesWhileTheRenderThreadDraws)
{
    ASSERT_NE(MakeDevice(), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> loaded{0};
    // Not guarded by a lock: the loader alone touches it until join, and the main thread only
    // after that.
    std::vector<IDirect3DTexture9*> made;
    std::thread loader(
        [&]
        {
            for (int i = 0; i < 60; ++i)
            {
                IDirect3DTexture9* t = nullptr;
                // A failed creation is skipped here and shows up later as a loaded count below 60,
                // checked on the main thread.
                if (FAILED(
                        m_device->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr)))
                    continue;
                for (UINT level = 0; level < t->GetLevelCount(); ++level)
                {
                    D3DLOCKED_RECT locked{};
                    if (SUCCEEDED(t->LockRect(level, &locked, nullptr, 0)))
                    {
                        // The fill value is the number of the texture. Level n has 32 >> n rows,
                        // so the last of the six levels, 5, has one.
                        std::memset(locked.pBits, i, size_t(locked.Pitch) * (32u >> level));
                        t->UnlockRect(level);
                    }
                }
                made.push_back(t);
                ++loaded;
            }
            // Set after the last texture, so the drawing loop runs at least as long as the
            // loading.
            stop = true;
        });
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(3 * 12, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    m_device->SetFVF(D3DFVF_XYZ);
    m_device->SetStreamSource(0, vb, 0, 12);
    int draws = 0;
    // Goes on until the loader has finished and 100 draws have succeeded. The minimum makes sure
    // there is real drawing even when the loader is quick.
    while (!stop || draws < 100)
    {
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        if (SUCCEEDED(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1)))
            ++draws;
    }
    loader.join();
    EXPECT_EQ(loaded.load(), 60);
    // The position in the vector equals the fill value only when no creation was skipped. All 60
    // values fit in a byte.
    for (size_t i = 0; i < made.size(); ++i)
    {
        D3DLOCKED_RECT locked{};
        // Level 5 is the 1x1 end of the chain and was filled last, so a correct byte there speaks
        // for the complete loop over the levels.
        ASSERT_EQ(made[i]->LockRect(5, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[0], uint8_t(i));
        made[i]->UnlockRect(5);
        made[i]->Release();
    }
    vb->Release();
}
} // namespace

// Stands after the unnamed namespace and can still use Null3D, since names from it are visible in
// the rest of the same source file. Each row is a separate call on one device, and each is logged
// with its raw arguments, accepted or not.
TEST_F(Null3D, StreamFrequenciesAreRecordedAndBadSettingsRefused)
{
    ASSERT_NE(MakeDevice(), nullptr);
    // The setting combines a flag in the high bits with a count in the low ones. Indexed data with
    // 50 on stream 0 means 50 instances, instance data with 1 on stream 1 means one step per
    // instance, and a plain 1 is the ordinary setting without instancing. Streams are 0 to 15, so
    // 16 is refused.
    struct Case
    {
        UINT stream, setting;
        HRESULT result;
    };
    const Case cases[] = {
        {0, D3DSTREAMSOURCE_INDEXEDDATA | 50, D3D_OK},
        {1, D3DSTREAMSOURCE_INSTANCEDATA | 1, D3D_OK},
        {0, 1, D3D_OK},
        {0, D3DSTREAMSOURCE_INSTANCEDATA | 1, D3DERR_INVALIDCALL},  // instance data on the geometry stream
        {1, D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA | 1, D3DERR_INVALIDCALL},
        {1, D3DSTREAMSOURCE_INSTANCEDATA, D3DERR_INVALIDCALL},  // a count of 0
        {16, 1, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases)
    {
        // Adds the setting to the message of a failed check, since the rows have no text of their
        // own.
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(m_device->SetStreamSourceFreq(c.stream, c.setting), c.result);
        EXPECT_EQ(Last().kind, D3D9_CALL_SET_STREAMSOURCEFREQ);
        EXPECT_EQ(Last().index, c.stream);
        EXPECT_EQ(Last().value, c.setting);
        EXPECT_EQ(Last().result, c.result);
    }
}
