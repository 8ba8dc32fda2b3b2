// The recording null device as tests elsewhere rely on it: creation with the
// window's client size, real texture bytes, the ordered call log, render
// state defaults, fault injection and counting without leaks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "d3d9effect.h"
#include "d3d9layer.h"

namespace
{
// The handle is just a number with no window behind it. SetUp registers it at 640x480 through
// OneWindowQuery, and the tests expect another value, such as 0x99, to be unknown.
HWND TestWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x1234));
}

// The tests share m_d3d and m_device, which start null and are filled either by MakeDevice or by
// the test body itself. TearDown releases whichever are set and then compares the live object
// count, so a test must release textures, buffers and interfaces it obtained before its body ends.
class NullDevice : public ::testing::Test
{
protected:
    // The reset comes first so that settings from earlier tests, such as row padding, adapter
    // count or pending faults, cannot change this one.
    void SetUp() override
    {
        D3D9NullReset();
        D3D9SetBackend(D3D9_BACKEND_NULL);
        // The baseline is taken before the test creates anything. The leak check compares against
        // it rather than against zero, so objects already alive elsewhere don't matter.
        m_live = D3D9NullLiveObjects();
        m_oldQuery = platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(TestWindow(), 640, 480));
    }
    // GoogleTest runs this even when an ASSERT ends the test body early, so the device and the
    // Direct3D object are still released. A texture the body had not yet released then shows up as
    // a leak as well.
    void TearDown() override
    {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        // The count is read only after both releases, since the device and the Direct3D object are
        // not part of the baseline.
        EXPECT_EQ(D3D9NullLiveObjects(), m_live) << "objects leaked";
        platform_d3d9::SetWindowQuery(m_oldQuery);
        D3D9NullReset();
    }

    // Value-initialisation leaves the back buffer size at 0 and its format at D3DFMT_UNKNOWN,
    // which CreateDevice has to resolve. The depth format has no stencil bits, and the stencil
    // clear in DrawsAndClearsCheckTheirArguments is refused because of that.
    static D3DPRESENT_PARAMETERS Windowed()
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24X8;
        return pp;
    }

    // Both objects go into the fixture, so the returned pointer is borrowed and callers must not
    // release it. Call it at most once in a test: a second call would overwrite the members and
    // lose the references they hold. If CreateDevice fails, m_d3d stays set and TearDown releases
    // it.
    IDirect3DDevice9* MakeDevice()
    {
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!m_d3d)
            return nullptr;
        D3DPRESENT_PARAMETERS pp = Windowed();
        if (FAILED(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, TestWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                       &pp, &m_device)))
            return nullptr;
        return m_device;
    }

    // This refers to the device's own log, not a snapshot, so its size and entries change with
    // later calls. It needs m_device to be set.
    const std::vector<D3D9NullCall>& Log() { return *D3D9NullLog(m_device); }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    int m_live = 0;
    // Holds the query that was installed before SetUp, so that TearDown can put it back.
    platform_d3d9::WindowQuery m_oldQuery;
};

TEST_F(NullDevice, CreationNeedsSdkVersion32AndHonoursAnInjectedFault)
{
    // D3D_SDK_VERSION is 32, so 31 is a mismatch. This call comes before the fault is armed and
    // therefore cannot use it up.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_DIRECT3D, 1);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr) << "a fault counted once fails once";
}

TEST_F(NullDevice, AdapterCountBoundsTheAdapterQueries)
{
    // With two adapters the valid ordinals are 0 and 1, which makes 2 the first one out of range
    // in the queries below.
    D3D9NullSetAdapterCount(2);
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    EXPECT_EQ(m_d3d->GetAdapterCount(), 2u);
    D3DCAPS9 caps;
    D3DADAPTER_IDENTIFIER9 id;
    EXPECT_EQ(m_d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.AdapterOrdinal, 1u);
    EXPECT_EQ(m_d3d->GetDeviceCaps(2, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_EQ(m_d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);

    // Two kinds of fault are armed together and each is used up by its own call. The last
    // GetDeviceCaps succeeds because its single failure has been spent.
    D3D9NullInjectFault(D3D9_NULL_FAULT_DEVICE_CAPS, 1);
    D3D9NullInjectFault(D3D9_NULL_FAULT_ADAPTER_IDENTIFIER, 1);
    EXPECT_TRUE(FAILED(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)));
    EXPECT_TRUE(FAILED(m_d3d->GetAdapterIdentifier(0, 0, &id)));
    EXPECT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
}

TEST_F(NullDevice, ASizeOfZeroTakesTheClientSizeAndIsWrittenBack)
{
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = Windowed();
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, TestWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                  &m_device),
              D3D_OK);
    // CreateDevice writes into the caller's structure: 0x0 becomes 640x480 from the window query,
    // and the unknown format becomes D3DFMT_X8R8G8B8.
    EXPECT_EQ(pp.BackBufferWidth, 640u);
    EXPECT_EQ(pp.BackBufferHeight, 480u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    // The creation record keeps the parameters as passed apart from the resolved ones. The
    // requested width is still 0 here even though pp already reads 640.
    D3D9NullCreation made;
    ASSERT_TRUE(D3D9NullCreationOf(m_device, &made));
    EXPECT_EQ(made.requested.BackBufferWidth, 0u);
    EXPECT_EQ(made.requested.BackBufferFormat, D3DFMT_UNKNOWN);
    EXPECT_EQ(made.resolved.BackBufferWidth, 640u);
    EXPECT_EQ(made.behaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(made.focusWindow, TestWindow());
}

TEST_F(NullDevice, CreateDeviceRefusesWhatItCannotResolve)
{
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    // Each row differs from a working call in one respect only, so a refusal can be put down to
    // that respect. Adapter 1 is out of range because this test leaves the adapter count at its
    // default.
    struct Case
    {
        const char* what;
        HWND window;
        DWORD flags;
        UINT adapter;
        bool windowed;
    } cases[] = {
        {"unknown window, size 0", reinterpret_cast<HWND>(uintptr_t(0x99)),
         D3DCREATE_HARDWARE_VERTEXPROCESSING, 0, true},
        {"no vertex processing", TestWindow(), 0, 0, true},
        {"two kinds of processing", TestWindow(),
         D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, 0, true},
        {"adapter out of range", TestWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, 1, true},
        {"full screen, size 0", TestWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, 0, false},
    };
    for (const Case& c : cases)
    {
        D3DPRESENT_PARAMETERS pp = Windowed();
        pp.Windowed = c.windowed;
        // The pointer starts as a non-null dummy that is never dereferenced. Finding nullptr
        // afterwards proves that a refused CreateDevice clears its output.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_EQ(m_d3d->CreateDevice(c.adapter, D3DDEVTYPE_HAL, c.window, c.flags, &pp, &device),
                  D3DERR_INVALIDCALL)
            << c.what;
        EXPECT_EQ(device, nullptr) << c.what;
    }
    // These arguments would succeed without the fault. The result goes straight into m_device,
    // which must stay null because TearDown releases anything non-null.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_DEVICE, 1);
    D3DPRESENT_PARAMETERS pp = Windowed();
    EXPECT_TRUE(FAILED(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, TestWindow(),
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &m_device)));
    EXPECT_EQ(m_device, nullptr);
}

TEST_F(NullDevice, RenderStatesStartAtTheirDefaultsAndAnyNumberIsKept)
{
    ASSERT_NE(MakeDevice(), nullptr);
    // Render states are DWORDs, so float states are stored as their bit pattern: 1.0f is
    // 0x3F800000 and 64.0f is 0x42800000. The D3DZB_TRUE default goes with the automatic depth
    // buffer requested in Windowed.
    struct Case
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } defaults[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_STENCILMASK, 0xFFFFFFFFu},
        {D3DRS_FOGEND, D3DFloatBits(1.0f)},
        {D3DRS_POINTSIZE_MAX, D3DFloatBits(64.0f)},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    };
    for (const Case& c : defaults)
    {
        // No expected default equals this filler, so a GetRenderState that returned success
        // without writing would fail the comparison.
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(m_device->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value) << "state " << c.state;
    }
    // A number Direct3D 9 leaves unnamed is still stored.
    EXPECT_EQ(m_device->SetRenderState(D3DRENDERSTATETYPE(100), 7), D3D_OK);
    DWORD value = 0;
    EXPECT_EQ(m_device->GetRenderState(D3DRENDERSTATETYPE(100), &value), D3D_OK);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(m_device->SetRenderState(D3DRENDERSTATETYPE(D3DRS_MAX), 1), D3DERR_INVALIDCALL);
    // Only the two SetRenderState calls are in the log. The thirteen GetRenderState calls above
    // left no entry.
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].kind, D3D9_CALL_SET_RENDERSTATE);
    EXPECT_EQ(Log()[0].state, 100u);
    EXPECT_EQ(Log()[0].value, 7u);
    EXPECT_EQ(Log()[1].state, D3DRS_MAX) << "a refused call is logged with its arguments";
    EXPECT_EQ(Log()[1].result, D3DERR_INVALIDCALL);
}

TEST_F(NullDevice, TexturesHoldRealBytesAtAPaddedPitch)
{
    ASSERT_NE(MakeDevice(), nullptr);
    // The padding makes the pitch larger than the row's texels, so row addresses must be computed
    // from Pitch and not from the width.
    D3D9NullSetRowPadding(12);
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full mip chain: 8x4, 4x2, 2x1 and 1x1, which is four levels.
    ASSERT_EQ(m_device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u) << "8x4 down to 1x1";
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

    D3DLOCKED_RECT whole;
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
    // Eight texels of 4 bytes plus 12 bytes of padding give a pitch of 44.
    EXPECT_EQ(whole.Pitch, 8 * 4 + 12);
    uint8_t* base = static_cast<uint8_t*>(whole.pBits);
    // Row y is filled with 0x10 + y, so a byte read back later tells which row it came from. Only
    // the 32 texel bytes are written and the padding is left alone.
    for (int y = 0; y < 4; ++y)
        std::memset(base + y * whole.Pitch, 0x10 + y, 8 * 4);
    D3DLOCKED_RECT again;
    EXPECT_EQ(texture->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL) << "not locked";

    // A discarding lock of part of a managed texture keeps the rest.
    RECT part{2, 1, 4, 3};
    D3DLOCKED_RECT sub;
    ASSERT_EQ(texture->LockRect(0, &sub, &part, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(sub.pBits), base + 1 * whole.Pitch + 2 * 4);
    EXPECT_EQ(*static_cast<uint8_t*>(sub.pBits), 0x11);
    // Only one texel, column 2 of row 1, is overwritten. The rest of the locked rectangle must
    // keep its old bytes.
    std::memset(sub.pBits, 0xEE, 4);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
    base = static_cast<uint8_t*>(whole.pBits);
    // The four reads are the first byte of row 0, the last texel byte of row 3 (3 * 44 + 31 =
    // 163), the overwritten texel at 52 and its untouched neighbour at 56, which lay inside the
    // discarded rectangle.
    EXPECT_EQ(base[0], 0x10);
    EXPECT_EQ(base[3 * whole.Pitch + 31], 0x13);
    EXPECT_EQ(base[1 * whole.Pitch + 8], 0xEE);
    EXPECT_EQ(base[1 * whole.Pitch + 12], 0x11);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    // The right edge of 9 is one past the width of 8.
    RECT outside{0, 0, 9, 1};
    EXPECT_EQ(texture->LockRect(0, &sub, &outside, 0), D3DERR_INVALIDCALL);
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_RECT, 1);
    EXPECT_TRUE(FAILED(texture->LockRect(0, &sub, nullptr, 0)));
    EXPECT_EQ(texture->LockRect(0, &sub, nullptr, 0), D3D_OK) << "a failed lock leaves the level unlocked";
    texture->UnlockRect(0);
    texture->Release();
}

TEST_F(NullDevice, TextureCreationRefusesWhatADeviceWould)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DTexture9* texture = nullptr;
    // A zero width is refused here, and a depth format in the managed pool is refused next.
    EXPECT_EQ(m_device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_D24X8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
    EXPECT_TRUE(
        FAILED(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)));
    // The pointer was null from the start, so this covers all three failures above: none of them
    // wrote to it.
    EXPECT_EQ(texture, nullptr);
    // A default-pool texture is lockable only when dynamic.
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    texture->Release();
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                      nullptr),
              D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    texture->UnlockRect(0);
    texture->Release();
}

TEST_F(NullDevice, TheLogKeepsCallsInOrderWithTheVertexBytes)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    // Each vertex is four floats, x, y, z and rhw, to suit D3DFVF_XYZRHW. The stride is 16 bytes
    // and the triangle takes 48.
    const float tri[3][4] = {{0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}};

    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]), D3D_OK)
        << "drawn even with no scene open";
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // A nested BeginScene is refused and, unlike a refused SetRenderState, leaves no log entry.
    // The second EndScene below behaves the same way, so eleven calls give the nine kinds listed.
    EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL);
    m_device->SetFVF(D3DFVF_XYZRHW);
    m_device->SetTexture(0, texture);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x11223344, 1.0f, 0);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]);
    m_device->SetTexture(0, nullptr);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(m_device->EndScene(), D3DERR_INVALIDCALL);
    m_device->Present(nullptr, nullptr, nullptr, nullptr);

    // The log is checked after this release, but entry 3 is only compared by address and the
    // texture is never used through it.
    texture->Release();
    const auto& log = Log();
    const D3D9_NULL_CALL kinds[] = {D3D9_CALL_DRAW_UP,     D3D9_CALL_BEGIN_SCENE, D3D9_CALL_SET_FVF,
                                    D3D9_CALL_SET_TEXTURE, D3D9_CALL_CLEAR,       D3D9_CALL_DRAW_UP,
                                    D3D9_CALL_SET_TEXTURE, D3D9_CALL_END_SCENE,   D3D9_CALL_PRESENT};
    ASSERT_EQ(log.size(), std::size(kinds));
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].kind, kinds[i]) << "call " << i;
    EXPECT_TRUE(log[0].outsideScene);
    EXPECT_FALSE(log[5].outsideScene);
    EXPECT_EQ(log[2].fvf, D3DFVF_XYZRHW);
    EXPECT_EQ(log[3].texture, texture);
    EXPECT_EQ(log[4].flags, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(log[4].colour, 0x11223344u);
    EXPECT_EQ(log[4].z, 1.0f);
    EXPECT_EQ(log[5].primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(log[5].primitiveCount, 1u);
    EXPECT_EQ(log[5].stride, sizeof tri[0]);
    // The log holds a copy of the vertex data, its length worked out from the draw: 1 triangle * 3
    // vertices * 16 bytes = 48.
    ASSERT_EQ(log[5].vertices.size(), sizeof tri);
    EXPECT_EQ(std::memcmp(log[5].vertices.data(), tri, sizeof tri), 0);
    EXPECT_EQ(log[6].texture, nullptr);
}

TEST_F(NullDevice, DrawsAndClearsCheckTheirArguments)
{
    ASSERT_NE(MakeDevice(), nullptr);
    const float v[4] = {};
    // A null pointer is accepted when there is nothing to draw, and the call is logged with no
    // vertex bytes. With one triangle, the next call, the same null is refused.
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, nullptr, 80), D3D_OK) << "zero triangles";
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 0), D3DERR_INVALIDCALL);
    // Direct3D 9 primitive types run from 1 to 6, so 9 names none.
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPRIMITIVETYPE(9), 1, v, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // The depth value of a clear must lie between 0 and 1.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL)
        << "D24X8 has no stencil";
    // A count of 2 promises two rectangles, but the pointer is null.
    EXPECT_EQ(m_device->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // All eight calls are logged. Entry 0 is the accepted empty draw and entries 1 to 7 are the
    // refusals.
    ASSERT_EQ(Log().size(), 8u);
    EXPECT_EQ(Log()[0].primitiveCount, 0u);
    EXPECT_TRUE(Log()[0].vertices.empty());
    for (size_t i = 1; i < Log().size(); ++i)
        EXPECT_EQ(Log()[i].result, D3DERR_INVALIDCALL) << "call " << i;
}

TEST_F(NullDevice, ABoundTextureOutlivesItsCallerAndTheDeviceLeaksNothing)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    m_device->SetTexture(0, texture);
    // The device's binding is not a caller's reference, as in Direct3D 9:
    // the count goes to 0, but the texture stays bound and usable.
    EXPECT_EQ(texture->Release(), 0u);
    // GetTexture hands out a new reference, which the Release below pays back. After that only the
    // device's binding keeps the texture.
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    EXPECT_EQ(bound->GetLevelCount(), 1u);
    bound->Release();
    // Releasing the device with the texture still bound frees both (TearDown
    // checks the live count).
}

TEST_F(NullDevice, EffectProgramsCheckStructureAndLogTheirPasses)
{
    ASSERT_NE(MakeDevice(), nullptr);
    // QueryInterface returns a counted reference, so host is released at the end of the test.
    ID3D9EffectDevice* host = nullptr;
    ASSERT_EQ(m_device->QueryInterface(IID_ID3D9EffectDevice, reinterpret_cast<void**>(&host)), S_OK);
    D3D9EffectDesc desc;
    std::string errors;
    std::unique_ptr<D3D9EffectProgram> program;
    EXPECT_TRUE(FAILED(host->CreateEffectProgram(desc, &errors, &program)));
    EXPECT_NE(errors.find("no technique"), std::string::npos);

    // The same description is built up step by step: no technique, then a pass with no stage, then
    // a pass with a pixel stage, which is the first one accepted.
    desc.techniques.push_back({"t", 1, {}});
    // The 3 given to the pass comes back in the error text as effect(3), which ties the message to
    // the pass that lacks a stage.
    desc.techniques[0].passes.push_back(D3D9EffectPass{"p", 3, {}, {}, {}});
    EXPECT_TRUE(FAILED(host->CreateEffectProgram(desc, &errors, &program)));
    EXPECT_NE(errors.find("effect(3)"), std::string::npos) << errors;

    desc.techniques[0].passes[0].pixelStage = D3D9EffectStage{true, "void main() {}", 4, {}, {}, {}, {}};
    desc.macros = {{"PS_VERSION", "ps_3_0"}};
    ASSERT_EQ(host->CreateEffectProgram(desc, &errors, &program), D3D_OK);
    program->Begin(0, 1);
    program->BeginPass(0, 0);
    program->EndPass();
    program->End();
    // One creation and the four calls on the program make five entries. The two refused creations
    // above were not logged.
    ASSERT_EQ(Log().size(), 5u);
    EXPECT_EQ(Log()[0].kind, D3D9_CALL_EFFECT_CREATE);
    EXPECT_EQ(Log()[0].macros, desc.macros);
    EXPECT_EQ(Log()[1].kind, D3D9_CALL_EFFECT_BEGIN);
    EXPECT_EQ(Log()[1].passes, 1u);
    EXPECT_EQ(Log()[2].kind, D3D9_CALL_EFFECT_BEGIN_PASS);
    EXPECT_EQ(Log()[4].kind, D3D9_CALL_EFFECT_END);

    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_EFFECT, 1);
    std::unique_ptr<D3D9EffectProgram> failed;
    // The old text shows that CreateEffectProgram clears the string itself. The description is
    // valid here, so an injected failure comes with no message.
    errors = "stale";
    EXPECT_TRUE(FAILED(host->CreateEffectProgram(desc, &errors, &failed)));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(failed, nullptr);
    host->Release();
    program.reset();
}

TEST_F(NullDevice, OffscreenSurfacesHoldBytesButThereIsNoFrontBufferToRead)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DSurface9* surface = nullptr;
    // The rows are a zero width, a depth format, the managed pool and a pool number that Direct3D
    // 9 does not define.
    const struct
    {
        UINT width, height;
        D3DFORMAT format;
        D3DPOOL pool;
    } refused[] = {
        {0, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM},
        {4, 4, D3DFMT_D24X8, D3DPOOL_SYSTEMMEM},
        {4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {4, 4, D3DFMT_A8R8G8B8, D3DPOOL(7)},
    };
    for (const auto& r : refused)
    {
        EXPECT_EQ(
            m_device->CreateOffscreenPlainSurface(r.width, r.height, r.format, r.pool, &surface, nullptr),
            D3DERR_INVALIDCALL);
        EXPECT_EQ(surface, nullptr);
    }
    ASSERT_EQ(
        m_device->CreateOffscreenPlainSurface(3, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
        D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 3u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT locked{};
    // This is columns 1 and 2 of row 1, so pBits points 12 + 4 = 16 bytes into the surface.
    RECT second{1, 1, 3, 2};
    ASSERT_EQ(surface->LockRect(&locked, &second, 0), D3D_OK);
    // No padding is set in this test, so the pitch is exactly 3 texels * 4 bytes.
    EXPECT_EQ(locked.Pitch, 12);
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
    static_cast<uint32_t*>(locked.pBits)[0] = 0xAABBCCDD;
    ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // A row holds three 32-bit texels, so row 1, column 1 is index 1 * 3 + 1 = 4, the texel
    // written through the partial lock.
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[4], 0xAABBCCDDu) << "row 1, column 1";
    surface->UnlockRect();

    EXPECT_EQ(m_device->GetFrontBufferData(0, surface), D3DERR_NOTAVAILABLE);
    surface->Release();
}

TEST_F(NullDevice, TheLogOfADeviceLeftRunningStaysBoundedAndKeepsTheLatestCalls)
{
    ASSERT_NE(MakeDevice(), nullptr);
    // A program left on the null device logs frame after frame.
    const std::vector<uint8_t> quad(4 * 16, 0x5A);
    for (DWORD frame = 0; frame < 40000; ++frame)
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        // The frame number is passed as the FVF to stamp each frame, so the end of the log can be
        // matched to frame 39999.
        ASSERT_EQ(m_device->SetFVF(frame), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), 16), D3D_OK);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_LE(Log().size(), D3D9_NULL_LOG_MAX_CALLS);
    }
    const auto& log = Log();
    // Trimming may drop many old calls at once, but at least half of the limit must still be
    // there.
    ASSERT_GE(log.size(), D3D9_NULL_LOG_MAX_CALLS / 2);
    // Oldest first, ending with the last frame's calls.
    ASSERT_EQ(log.back().kind, D3D9_CALL_PRESENT);
    // A frame logs begin, FVF, draw, end and present in that order. Counting back from the last
    // entry, the FVF is fourth and the draw third.
    EXPECT_EQ(log[log.size() - 4].kind, D3D9_CALL_SET_FVF);
    EXPECT_EQ(log[log.size() - 4].fvf, 39999u);
    EXPECT_EQ(log[log.size() - 3].vertices, quad);

    // Large draws are bounded by their bytes too.
    D3D9NullClearLog(m_device);
    // The stride is 1048576 / 3 = 349525, so one triangle logs 1048575 bytes, one less than the
    // buffer. The call count stays small over 200 such draws while the bytes pile up.
    const std::vector<uint8_t> big(size_t(1) << 20, 0x11);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, big.data(), UINT(big.size() / 3)), D3D_OK);
    size_t bytes = 0;
    for (const D3D9NullCall& call : Log())
        bytes += call.vertices.size();
    EXPECT_LE(bytes, D3D9_NULL_LOG_MAX_BYTES);
    EXPECT_EQ(Log().back().vertices.size(), big.size() / 3 * 3);
}

// This test doesn't use the fixture, so it has to restore the backend, the environment variable
// and the window query itself.
TEST(D3D9Backend, AnExplicitChoiceHoldsAndTheEnvironmentChoosesForAuto)
{
    D3D9_BACKEND old = D3D9SetBackend(D3D9_BACKEND_NULL);
    EXPECT_EQ(D3D9ResolvedBackend(), D3D9_BACKEND_NULL);
    D3D9SetBackend(D3D9_BACKEND_OPENGL);
    EXPECT_EQ(D3D9ResolvedBackend(), D3D9_BACKEND_OPENGL);
    D3D9SetBackend(old);
    // Tests ask for the null device through the environment; without it a
    // program gets OpenGL where it can (the OpenGL tests check that).
    const char* had = std::getenv("ORVANE_D3D9");
    // The text is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    const std::string saved = had ? had : "";
    setenv("ORVANE_D3D9", "null", 1);
    EXPECT_EQ(D3D9AutoBackend(), D3D9_BACKEND_NULL);
    setenv("ORVANE_D3D9", "opengl", 1);
    EXPECT_EQ(D3D9AutoBackend(), D3D9_BACKEND_OPENGL);
    // The null check on had decides whether the variable is put back or removed, so a variable
    // that was not set before ends up unset again.
    if (had)
        setenv("ORVANE_D3D9", saved.c_str(), 1);
    else
        unsetenv("ORVANE_D3D9");
    // Without a window query no window is known.
    auto query = platform_d3d9::SetWindowQuery(nullptr);
    platform_d3d9::WindowInfo info;
    EXPECT_FALSE(platform_d3d9::QueryWindow(TestWindow(), &info));
    platform_d3d9::SetWindowQuery(query);
}
} // namespace

namespace
{
// Fault injection at the buffer lock: how many locks pass, fail, pass again.
TEST_F(NullDevice, BufferLockFaultsFailTheCallsAsked)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(48, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    struct Case
    {
        const char* name;
        // The first after locks pass and the next count locks fail. A count of -1 keeps failing
        // until a reset, and 0 injects nothing.
        int after, count;
        bool reset; // D3D9NullReset after the fourth lock
        const char* outcomes; // of six locks in a row: p passes, f fails
    };
    const Case cases[] = {
        {"none", 0, 0, false, "pppppp"},
        {"one", 0, 1, false, "fppppp"},
        {"two after two", 2, 2, false, "ppffpp"},
        {"every until reset", 0, -1, true, "ffffpp"},
        {"every after one until reset", 1, -1, true, "pfffpp"},
        {"taken back by reset", 5, 1, true, "pppppp"},
    };
    for (const Case& c : cases)
    {
        // Each case starts with no pending fault. Without this, leftovers of one case could shift
        // the outcomes of the next.
        D3D9NullReset();
        if (c.count)
            D3D9NullInjectFaultAfter(D3D9_NULL_FAULT_LOCK_BUFFER, c.after, c.count);
        std::string got;
        for (int i = 0; i < 6; ++i)
        {
            // The reset falls between the fourth and fifth locks. For "every after one until
            // reset" the first lock passes, the next three fail and the last two pass: pfffpp. In
            // the last case the fault would have hit the sixth lock, but the reset removes it
            // first.
            if (c.reset && i == 4)
                D3D9NullReset();
            void* bytes = nullptr;
            // An offset and size of 0 lock the whole buffer. A lock counts as passed only if it
            // also returned a pointer.
            const bool ok = SUCCEEDED(vb->Lock(0, 0, &bytes, D3DLOCK_READONLY)) && bytes;
            got.push_back(ok ? 'p' : 'f');
            if (ok)
                vb->Unlock();
        }
        EXPECT_EQ(got, c.outcomes) << c.name;
    }
    vb->Release();
}

// A buffer is held by one lock at a time, whichever threads ask.
TEST_F(NullDevice, ABufferLockIsHeldByOneThreadAtATime)
{
    ASSERT_NE(MakeDevice(), nullptr);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    // The threads only update counters, and the expectations run on the main thread after the
    // join. holders is how many threads are between Lock and Unlock, and most is the highest value
    // it reached.
    std::atomic<int> holders{0}, most{0}, granted{0}, badUnlocks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    void* bytes = nullptr;
                    // A refused lock is skipped and not retried, so how many of the 8000 attempts
                    // succeed depends on scheduling. That is why the test only asks for more than
                    // zero.
                    if (FAILED(ib->Lock(0, 0, &bytes, D3DLOCK_READONLY)))
                        continue;
                    ++granted;
                    const int now = ++holders;
                    int seen = most.load();
                    // This raises most to now without losing a larger value from another thread.
                    // When the exchange fails, seen is reloaded with the current maximum, and the
                    // loop ends once that is at least now.
                    while (now > seen && !most.compare_exchange_weak(seen, now))
                    {
                    }
                    // The count must drop before Unlock. Done afterwards, another thread could
                    // take the freed lock first and holders would read 2 although the locks never
                    // overlapped.
                    --holders;
                    if (FAILED(ib->Unlock()))
                        ++badUnlocks;
                }
            });
    // The lambdas use ib and the counters by reference, so all threads must finish before the
    // counters are read and the buffer is released.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GT(granted.load(), 0);
    EXPECT_EQ(badUnlocks.load(), 0);
    // Every granted lock was paired with an Unlock, so one more must be refused. Success here
    // would mean that a lock was still held.
    EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL) << "left locked";
    ib->Release();
}
} // namespace
