// The device on the null Direct3D device with a test window of 320 x 240:
// the presentation parameters it chooses, the build sequence, the texture
// memory budgets, loss and reset by injection, its exceptions and the
// window-thread requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <unistd.h>

#include "d3d9layer.h"
#include "k3dboxrender.h"
#include "k3dconfig.h"
#include "k3dresmgr.h"
#include "k3drestoreworker.h"
#include "k3dsoftparticle.h"
#include "k3dtest.h"
#include "k3dtexturemgr.h"
#include "stringresmgr.h"
#include "winmsgbox.h"
#include "winapi.h"

using k3dtest::Member;

using k3dtest::Catch;
using k3dtest::Thrown;

namespace
{
// Widened to 64 bits before the product, so that 4 GB and more does not overflow. The budget test
// passes the result to ComputeBudgets to get the RAM limit it expects on this machine.
uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return uint64_t(pages) * uint64_t(pageSize);
}

// The protected steps, for the tests of one step.
class TestDevice : public k3d::_Device
{
public:
    using _Device::_Device;
    using _Device::FirstBuildDevice;
    using _Device::SelectBackBufferFormat;
    using _Device::SelectParames;
    DWORD ClearMask() const { return m_dwClearMask; }
};

// Filled by TestWindowProc and shared by the whole program, so a test that compares it has to
// clear it first.
std::vector<UINT> g_oldProcMessages;

LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Only messages from WM_USER up are kept. The system's own messages for creating or destroying
    // a window would otherwise make an exact comparison of the list impossible.
    if (msg >= WM_USER)
        g_oldProcMessages.push_back(msg);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Gives each test a null Direct3D backend that has just been reset and a window of known size.
// Devices made as locals in a test body are gone before TearDown destroys the window they refer
// to.
class DeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        D3D9NullReset();
        // A window class name can be registered once per process, while SetUp runs for every test;
        // the static keeps the first answer for the later ones.
        static const bool registered = []
        {
            WNDCLASSA wc{};
            wc.lpfnWndProc = TestWindowProc;
            wc.lpszClassName = "k3ddevice_test";
            return RegisterClassA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // A popup window has no border or title, so the client area is the full 320 x 240. The
        // checks below hold this fast, because the tests expect a back buffer of that size.
        m_window = CreateWindowExA(0, "k3ddevice_test", "", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        RECT client{};
        GetClientRect(m_window, &client);
        ASSERT_EQ(client.right - client.left, 320);
        ASSERT_EQ(client.bottom - client.top, 240);
    }
    void TearDown() override
    {
        DestroyWindow(m_window);
        D3D9NullReset();
    }

    // An adapter description change made before the Direct3D object exists.
    static void SetAdapter(const std::function<void(D3D9AdapterInfo&)>& change)
    {
        // The change is applied to a fresh copy of the default description, so changes from
        // successive calls do not add up.
        D3D9AdapterDescription desc = D3D9NullDefaultAdapters();
        change(desc.adapters.front());
        D3D9NullSetAdapters(desc);
    }

    HWND m_window = nullptr;
};

// Copies the matching calls in log order, so the result stays usable after the log is cleared. The
// device must still exist when this is called.
std::vector<D3D9NullCall> Calls(IDirect3DDevice9* device, D3D9_NULL_CALL kind)
{
    std::vector<D3D9NullCall> found;
    for (const D3D9NullCall& call : *D3D9NullLog(device))
        if (call.kind == kind)
            found.push_back(call);
    return found;
}
} // namespace

TEST_F(DeviceTest, TheOptionsAreCompletedByTable)
{
    // A row runs in three steps: adapter changes the card before Initialize, options changes the
    // parameters before SelectParames, and check looks at what SelectParames made of them.
    struct Case
    {
        const char* what;
        std::function<void(D3D9AdapterInfo&)> adapter;
        std::function<void(D3DPRESENT_PARAMETERS&)> options;
        std::function<void(const D3DPRESENT_PARAMETERS&)> check;
    };
    const Case cases[] = {
        {"an open size is the window's client size", [](auto&) {}, [](auto&) {},
         [](const auto& pp)
         {
             // The size was left at the constructor's 0xFFFFFFFF, which counts as open and is
             // replaced by the client size.
             EXPECT_EQ(pp.BackBufferWidth, 320u);
             EXPECT_EQ(pp.BackBufferHeight, 240u);
             EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
             EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24X8);
         }},
        {"a zero height opens both", [](auto&) {},
         [](auto& pp)
         {
             // One zero is enough: the 640 is dropped along with it, and both sides come from the
             // window. A half-given size is never mixed with the window's.
             pp.BackBufferWidth = 640;
             pp.BackBufferHeight = 0;
         },
         [](const auto& pp)
         {
             EXPECT_EQ(pp.BackBufferWidth, 320u);
             EXPECT_EQ(pp.BackBufferHeight, 240u);
         }},
        {"a given size stays", [](auto&) {},
         [](auto& pp)
         {
             // Larger than the window on purpose, so a size taken from the client area would show.
             pp.BackBufferWidth = 640;
             pp.BackBufferHeight = 480;
         },
         [](const auto& pp) { EXPECT_EQ(pp.BackBufferWidth, 640u); }},
        {"windowed and unknown: the display's format", [](auto&) {},
         [](auto& pp) { pp.BackBufferFormat = D3DFMT_UNKNOWN; },
         [](const auto& pp) { EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8); }},
        {"full screen takes A16B16G16R16 first",
         [](auto& a) {
             // The entry is appended behind the default ones and is still chosen, so the device's
             // own order of preference decides and not the order of the adapter's list.
             a.backBuffers.push_back({D3DFMT_A16B16G16R16, D3DFMT_A16B16G16R16, false, true});
         },
         [](auto& pp)
         {
             // The search through the formats needs both settings: with a window, an unknown
             // format would become the display's.
             pp.Windowed = 0;
             pp.BackBufferFormat = D3DFMT_UNKNOWN;
         },
         [](const auto& pp) { EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A16B16G16R16); }},
        {"full screen takes the first format the adapter accepts", [](auto&) {},
         [](auto& pp)
         {
             pp.Windowed = 0;
             pp.BackBufferFormat = D3DFMT_UNKNOWN;
         },
         [](const auto& pp) { EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8); }},
        {"depth by table: D24X8 first", [](auto&) {},
         [](auto& pp) { pp.AutoDepthStencilFormat = D3DFMT_UNKNOWN; },
         [](const auto& pp) { EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24X8); }},
        {"depth by table: D24S8 when D24X8 is missing",
         [](auto& a)
         { std::erase_if(a.formats, [](const D3D9FormatSupport& f) { return f.format == D3DFMT_D24X8; }); },
         [](auto& pp) { pp.AutoDepthStencilFormat = D3DFMT_UNKNOWN; },
         [](const auto& pp) { EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24S8); }},
        {"depth by table: a format without a match is passed over",
         [](auto& a)
         {
             // The other depth formats stay in the adapter's format list and only lose their match
             // with the back buffer, so this row fails if the match is not asked for.
             std::erase_if(a.depthStencilMatches,
                           [](const D3D9DepthStencilMatch& m) { return m.depthStencilFormat != D3DFMT_D16; });
         },
         [](auto& pp) { pp.AutoDepthStencilFormat = D3DFMT_UNKNOWN; },
         [](const auto& pp) { EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D16); }},
        {"multisampling clears the lockable flag and limits the quality", [](auto&) {},
         [](auto& pp)
         {
             // Quality levels count from 0, so the highest one allowed is one less than the number
             // of levels reported. Here the wish for 5 is brought down to 1.
             pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
             pp.MultiSampleQuality = 5;
             pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
         },
         [](const auto& pp)
         {
             EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
             EXPECT_EQ(pp.MultiSampleQuality, 1u);
             // Direct3D 9 does not allow a lockable back buffer together with multisampling, so
             // the flag has to give way to the sample type.
             EXPECT_EQ(pp.Flags, 0u);
         }},
        {"a rejected type falls back to none", [](auto&) {},
         [](auto& pp)
         {
             // The null adapter refuses 8 samples. The quality belongs to the refused type and
             // returns to 0 with it, while the lockable flag may stay because nothing is
             // multisampled any more.
             pp.MultiSampleType = D3DMULTISAMPLE_TYPE(8);
             pp.MultiSampleQuality = 3;
             pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
         },
         [](const auto& pp)
         {
             EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
             EXPECT_EQ(pp.MultiSampleQuality, 0u);
             EXPECT_EQ(pp.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The order matters: the adapter must be set before Initialize makes the Direct3D object,
        // and the options must be changed before SelectParames completes them.
        SetAdapter(c.adapter);
        TestDevice device(m_window);
        ASSERT_EQ(device.Initialize(), 1);
        c.options(device.GetOptions().m_d3dpp);
        EXPECT_EQ(device.SelectParames(), 1);
        c.check(device.GetOptions().m_d3dpp);
        // The constructor sets hardware vertex processing only; the multithreaded flag is added by
        // SelectParames, whatever the row asked for.
        EXPECT_EQ(device.GetOptions().m_dwBehavior,
                  D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
        EXPECT_EQ(device.GetCaps().AdapterOrdinal, 0u);
        // A value other than zero shows that the capabilities were really read from the adapter.
        EXPECT_NE(device.GetCaps().DevCaps, 0u);
    }
}

TEST_F(DeviceTest, TheFirstBuildIsFollowedByAResetWithTheWorkerStoppedMeanwhile)
{
    // A member that sees whether the worker runs while device objects go.
    struct Watch : Member
    {
        using Member::Member;
        int DeleteObjects() override
        {
            // Noted before the base class does its part, so the entry tells the worker's state at
            // the moment the deletion reaches this member.
            workerRan.push_back(k3d::_RestoreWorker::Instance()->IsThreadRunning());
            return Member::DeleteObjects();
        }
        std::vector<bool> workerRan;
    };
    // Only event queries are offered, which is what lets GetEventQuery return an object further
    // down.
    SetAdapter([](D3D9AdapterInfo& a) { a.queries = {D3DQUERYTYPE_EVENT}; });
    TestDevice device(m_window);
    // The reference held here keeps the member alive beyond FinalCleanup, so that its device
    // pointer can still be examined at the end.
    REF<Watch> watch(new Watch(&device, "w"));
    ASSERT_EQ(device.Initialize(), 1);
    ASSERT_EQ(device.BuildDevice(), 1);
    IDirect3DDevice9* d3dDevice = device.GetD3DDevice();
    ASSERT_NE(d3dDevice, nullptr);

    D3D9NullCreation creation;
    ASSERT_TRUE(D3D9NullCreationOf(d3dDevice, &creation));
    EXPECT_EQ(creation.behaviorFlags & D3DCREATE_MULTITHREADED, D3DCREATE_MULTITHREADED);
    EXPECT_EQ(creation.focusWindow, m_window);
    const auto resets = Calls(d3dDevice, D3D9_CALL_RESET);
    // The first build creates the device and then resets it once, with the same size that it was
    // created for.
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].result, D3D_OK);
    EXPECT_EQ(resets[0].params.BackBufferWidth, 320u);
    EXPECT_EQ(resets[0].params.BackBufferHeight, 240u);
    // One entry, and it is false: the members were told to delete once, while the worker stood
    // still. The next check shows that it runs again after the build.
    EXPECT_EQ(watch->workerRan, std::vector<bool>{false});
    EXPECT_TRUE(k3d::_RestoreWorker::Instance()->IsThreadRunning());

    // D24X8 has no stencil.
    EXPECT_EQ(device.ClearMask(), 0xFFFFFFFBu);
    // The checker: black, white / white, black.
    IDirect3DTexture9* checker = device.GetDefaultTexture();
    ASSERT_NE(checker, nullptr);
    D3DSURFACE_DESC desc;
    checker->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(checker->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t rows[2][2];
    // Copied row by row, because the pitch may be larger than the 8 bytes that two pixels of 32
    // bits take.
    for (int y = 0; y < 2; ++y)
        std::memcpy(rows[y], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 8);
    checker->UnlockRect(0);
    // The pixels read as alpha, red, green, blue from the high byte down, so 0xFF000000 is opaque
    // black.
    EXPECT_EQ(rows[0][0], 0xFF000000u);
    EXPECT_EQ(rows[0][1], 0xFFFFFFFFu);
    EXPECT_EQ(rows[1][0], 0xFFFFFFFFu);
    EXPECT_EQ(rows[1][1], 0xFF000000u);
    // The null adapter samples R32F and A32B32G32R32F in vertex shaders.
    EXPECT_EQ(device.m_bVertexTextureA8B8G8R8, 0);
    EXPECT_EQ(device.m_bVertexTextureA32B32G32R32F, 1);
    EXPECT_EQ(device.m_bVertexTextureR32F, 1);
    EXPECT_NE(device.GetEventQuery(), nullptr);
    // The last call clears the target only, to black.
    const D3D9NullCall& last = D3D9NullLog(d3dDevice)->back();
    EXPECT_EQ(last.kind, D3D9_CALL_CLEAR);
    EXPECT_EQ(last.flags, D3DCLEAR_TARGET);
    EXPECT_EQ(last.colour, 0u);
    EXPECT_EQ(device.m_bObjectsValid, 1);

    // A rebuild stops the worker again and starts it after.
    EXPECT_EQ(device.BuildDevice(), 1);
    // The second build adds one more false to the first, so the worker was stopped for that
    // deletion too.
    EXPECT_EQ(watch->workerRan, (std::vector<bool>{false, false}));
    EXPECT_TRUE(k3d::_RestoreWorker::Instance()->IsThreadRunning());
    // The Direct3D device of the first build is kept and only reset: its log has grown from one
    // reset to two.
    EXPECT_EQ(Calls(d3dDevice, D3D9_CALL_RESET).size(), 2u);
    device.FinalCleanup();
    EXPECT_EQ(device.GetD3DDevice(), nullptr);
    EXPECT_EQ(device.GetD3D(), nullptr);
    // FinalCleanup detaches the members as well, even one that somebody still holds.
    EXPECT_EQ(watch->GetDevice(), nullptr);
}

TEST_F(DeviceTest, AdapterAnswersDecideTheClearMaskFlagsAndQuery)
{
    SetAdapter(
        [](D3D9AdapterInfo& a)
        {
            // Without any query type the event query stays null, and the build must succeed all
            // the same.
            a.queries.clear();
            // Turns the default answers round: A8B8G8R8 textures can now be sampled in vertex
            // shaders and no other format can. The three flags below must therefore each be the
            // opposite of those in the test before.
            for (D3D9FormatSupport& f : a.formats)
                if (f.format == D3DFMT_A8B8G8R8 && f.type == D3DRTYPE_TEXTURE)
                    f.usages |= D3DUSAGE_QUERY_VERTEXTEXTURE;
                else
                    f.usages &= ~D3DUSAGE_QUERY_VERTEXTEXTURE;
        });
    TestDevice device(m_window);
    device.Initialize();
    // This format has a stencil, so no bit is taken out of the clear mask.
    device.GetOptions().m_d3dpp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(device.BuildDevice(), 1);
    EXPECT_EQ(device.ClearMask(), 0xFFFFFFFFu);
    EXPECT_EQ(device.m_bVertexTextureA8B8G8R8, 1);
    EXPECT_EQ(device.m_bVertexTextureA32B32G32R32F, 0);
    EXPECT_EQ(device.m_bVertexTextureR32F, 0);
    EXPECT_EQ(device.GetEventQuery(), nullptr);
}

TEST_F(DeviceTest, TooLittleTextureMemoryShowsTheBoxAndALaterBuildMakesTheBudgets)
{
    std::vector<std::string> boxes;
    // The hook stands in for the real box, which would wait for a click. It writes into a local
    // vector and is therefore taken out again at the end of the test.
    platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& call)
        {
            EXPECT_EQ(call.owner, nullptr);
            EXPECT_EQ(call.type, MB_OK);
            // Text and caption are joined into one string, so a single comparison covers both as
            // well as the number of boxes.
            boxes.push_back(std::string(call.text) + "|" + std::string(call.caption));
            return IDOK;
        });
    SetAdapter([](D3D9AdapterInfo& a) { a.availableTextureMemory = 95u << 20; });
    TestDevice device(m_window);
    device.Initialize();
    // Too little memory is reported by the result 0 and the box, not by an exception as the other
    // build failures are.
    EXPECT_EQ(device.BuildDevice(), 0);
    const std::string expected =
        std::string(k3d::_K3DCoreStrings().GetStringRes(1)) + "|" + k3d::_K3DCoreStrings().GetStringRes(2);
    EXPECT_EQ(boxes, std::vector<std::string>{expected});
    EXPECT_NE(device.GetD3DDevice(), nullptr); // created, without managers
    EXPECT_EQ(device.GetMgrTexture(), nullptr);
    EXPECT_EQ(device.GetMgrRAMObj(), nullptr);
    EXPECT_EQ(device.GetMgrVMObj(), nullptr);
    EXPECT_EQ(k3d::_Device::GetAvailableTextureMemory(), 95u << 20);
    // Every build tries again.
    EXPECT_EQ(device.BuildDevice(), 0);
    EXPECT_EQ(boxes.size(), 2u);

    // Initialised again on a card with 512 MB: the managers come, though
    // the process measured its memory before.
    device.FinalCleanup();
    SetAdapter([](D3D9AdapterInfo& a) { a.availableTextureMemory = 512u << 20; });
    device.Initialize();
    EXPECT_EQ(device.BuildDevice(), 1);
    EXPECT_EQ(boxes.size(), 2u);
    ASSERT_NE(device.GetMgrTexture(), nullptr);
    ASSERT_NE(device.GetMgrRAMObj(), nullptr);
    ASSERT_NE(device.GetMgrVMObj(), nullptr);
    // The same sum as in ComputeBudgets, worked out by hand: (512 - 5) / 8 = 63.375 MB.
    const DWORD v = ((512u << 20) - (5u << 20)) / 8;
    const k3d::_MgrBudgets budgets = k3d::_Device::ComputeBudgets(512u << 20, PhysicalMemory());
    // Five times 63.375 MB would be 316.875 MB, so the limit of 256 MB applies.
    EXPECT_EQ(device.GetMgrTexture()->get_MaxSize(), std::min<DWORD>(5 * v, 256u << 20));
    EXPECT_EQ(device.GetMgrVMObj()->get_MaxSize(), v); // below 64 MB
    // Depends on the memory of the machine that runs the test, so it is computed from
    // PhysicalMemory instead of being written as a number.
    EXPECT_EQ(device.GetMgrRAMObj()->get_MaxSize(), budgets.dwRAMObjMax);
    EXPECT_EQ(device.GetMgrRAMObj()->get_TimeOut(), 800u);
    EXPECT_EQ(device.GetMgrTexture()->get_TimeOut(), 200u);
    EXPECT_EQ(device.GetMgrVMObj()->get_TimeOut(), 200u);
    // They are loop objects of the device, RAM, texture, video memory in
    // the order made.
    const std::vector<k3d::LoopObject*> loops = device.GetLoopObjects();
    // No other loop object is registered by the build, so the three positions can be compared
    // directly.
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[0], static_cast<k3d::LoopObject*>(device.GetMgrRAMObj()));
    EXPECT_EQ(loops[1], static_cast<k3d::LoopObject*>(device.GetMgrTexture()));
    EXPECT_EQ(loops[2], static_cast<k3d::LoopObject*>(device.GetMgrVMObj()));
    EXPECT_EQ(device.m_dwLocalVideoMemory, 256u << 20);
    EXPECT_EQ(device.m_dwNonLocalVideoMemory, 256u << 20);

    // A second device of the process gets its own.
    TestDevice second(m_window);
    second.Initialize();
    EXPECT_EQ(second.BuildDevice(), 1);
    EXPECT_NE(second.GetMgrTexture(), nullptr);
    EXPECT_NE(second.GetMgrTexture(), device.GetMgrTexture());
    // An empty function takes the hook out before the vector it writes to goes out of scope.
    platform_win::SetMessageBoxHook({});
}

// ComputeBudgets is static and works from its two arguments alone, so the limits can be tried for
// any machine without a window or device.
TEST(DeviceBudgets, ByTable)
{
    // The expected values follow from the two inputs. V is (texture memory - 5 MB) / 8, at most 64
    // MB; textures get 5 V, at most 256 MB. The RAM budget is half the physical memory less 8 MB.
    // For 128 MB and 256 MB this gives V = 15.375 MB, textures 76.875 MB and RAM 120 MB.
    struct Case
    {
        const char* what;
        UINT texture;
        uint64_t physical;
        DWORD ram, textures, vm;
    };
    // In 64 bits, because 4096 * MB and 8192 * MB do not fit into 32. From 4 GB up the half is
    // taken as 0x7FFFFFFF, so both of those rows expect the same RAM budget.
    constexpr uint64_t MB = 1u << 20;
    const Case cases[] = {
        {"512 MB of texture memory, 1 GB of RAM", 512 * MB, 1024 * MB, 512 * MB - 8 * MB, 256 * MB,
         (507 * MB) / 8},
        {"1 GB of texture memory: V is held to 64 MB", 1024 * MB, 1024 * MB, 512 * MB - 8 * MB, 256 * MB,
         64 * MB},
        {"128 MB: five times V", 128 * MB, 256 * MB, 120 * MB, 5 * ((123 * MB) / 8), (123 * MB) / 8},
        {"8 GB of RAM is taken as 4 GB", 512 * MB, 8192 * MB, 0x7FFFFFFFu - 8 * MB, 256 * MB, (507 * MB) / 8},
        {"exactly 4 GB", 512 * MB, 4096 * MB, 0x7FFFFFFFu - 8 * MB, 256 * MB, (507 * MB) / 8},
        {"below 32 MB of RAM: 16 MB", 96 * MB, 31 * MB, 16 * MB, 5 * ((91 * MB) / 8), (91 * MB) / 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const k3d::_MgrBudgets b = k3d::_Device::ComputeBudgets(c.texture, c.physical);
        EXPECT_EQ(b.dwRAMObjMax, c.ram);
        EXPECT_EQ(b.dwTextureMax, c.textures);
        EXPECT_EQ(b.dwVMObjMax, c.vm);
    }
}

TEST_F(DeviceTest, ALostDeviceSkipsFramesUntilItCanBeReset)
{
    std::vector<std::string> log;
    TestDevice device(m_window);
    // Three members write to one log, so it shows the order in which the device walks them and not
    // only that it does.
    REF<Member> a(new Member(&device, "a", &log)), b(new Member(&device, "b", &log)),
        c(new Member(&device, "c", &log));
    device.Initialize();
    ASSERT_EQ(device.BuildDevice(), 1);
    IDirect3DDevice9* d3dDevice = device.GetD3DDevice();
    log.clear();
    // Drops the reset made by the build, so that only those caused by AutoResetDevice are counted
    // below.
    D3D9NullClearLog(d3dDevice);
    // The result 1 means that the frame may be drawn. It is 1 here although m_bLost is still set,
    // so that flag alone does not stop a frame.
    EXPECT_EQ(device.AutoResetDevice(), 1);
    EXPECT_EQ(device.m_bLost, 1); // the build's deletion, until a restore

    // Each check of the cooperative level takes the next answer from this list; once the list is
    // used up the device answers D3D_OK again.
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d3dDevice,
                                             {D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}));
    // First answer, lost: the members are invalidated in the reverse of the order they were made
    // in, and the frame is skipped.
    EXPECT_EQ(device.AutoResetDevice(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"c:invalidate", "b:invalidate", "a:invalidate"}));
    EXPECT_EQ(device.m_bLost, 1);
    EXPECT_EQ(device.m_bObjectsValid, 0);
    EXPECT_EQ(device.GetEventQuery(), nullptr);
    EXPECT_EQ(device.GetDefaultTexture(), nullptr);
    EXPECT_EQ(device.AutoResetDevice(), 0); // still lost: nothing walked again
    EXPECT_EQ(log.size(), 3u);
    // A device that is still lost cannot be reset, so no attempt may appear in the log.
    EXPECT_TRUE(Calls(d3dDevice, D3D9_CALL_RESET).empty());

    // Not reset: invalidated once more, reset and restored.
    EXPECT_EQ(device.AutoResetDevice(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"c:invalidate", "b:invalidate", "a:invalidate", "c:invalidate",
                                             "b:invalidate", "a:invalidate"}));
    const auto resets = Calls(d3dDevice, D3D9_CALL_RESET);
    // One reset for the three answers: it comes with D3DERR_DEVICENOTRESET and not before.
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].result, D3D_OK);
    EXPECT_EQ(device.m_bLost, 0);
    EXPECT_EQ(device.m_bObjectsValid, 1);
    EXPECT_NE(device.GetDefaultTexture(), nullptr);
    // The same Direct3D device comes back, so pointers to it remain valid through loss and reset.
    EXPECT_EQ(device.GetD3DDevice(), d3dDevice);
    // The list of answers is used up. The log must stay at six entries, as nothing is invalidated
    // for a device in order.
    EXPECT_EQ(device.AutoResetDevice(), 1);
    EXPECT_EQ(log.size(), 6u);
}

TEST_F(DeviceTest, ARebuildThatThrowsLeavesTheObjectsForTheNextFrameToMake)
{
    std::vector<std::string> log;
    TestDevice device(m_window);
    REF<Member> a(new Member(&device, "a", &log));
    device.Initialize();
    ASSERT_EQ(device.BuildDevice(), 1);
    IDirect3DDevice9* d3dDevice = device.GetD3DDevice();
    // The state machine holds the render target, a reference that would make a Direct3D 9 reset
    // fail. The test follows it to see that it is dropped on deletion and taken again on restore.
    k3d::_StateMachine* machine = device.GetStateMachine();
    ASSERT_NE(machine->get_RenderTarget(0), nullptr);
    D3D9NullClearLog(d3dDevice);
    log.clear();

    // The rebuild deletes the objects, then cannot read the capabilities.
    D3D9NullInjectFault(D3D9_NULL_FAULT_DEVICE_CAPS, 1);
    const Thrown t = Catch([&] { device.BuildDevice(); });
    // The same place in SelectParames as in the table of failures further down.
    EXPECT_EQ(t.line, 226);
    EXPECT_EQ(log, std::vector<std::string>{"a:delete"});
    // This flag carries the news to the next frame, since the cooperative level gives no hint that
    // the objects are missing.
    EXPECT_EQ(device.m_bObjectsValid, 0);
    EXPECT_EQ(machine->get_RenderTarget(0), nullptr);
    EXPECT_EQ(device.GetDefaultTexture(), nullptr);
    // The worker has to be started again on the way out through an exception too, or nothing would
    // be restored in the background afterwards.
    EXPECT_TRUE(k3d::_RestoreWorker::Instance()->IsThreadRunning());
    EXPECT_EQ(d3dDevice->TestCooperativeLevel(), D3D_OK);

    // The device answers D3D_OK, yet the frame first makes the objects.
    // A caller's default-pool query keeps the reset from succeeding: that
    // frame is skipped, and so is every one until it goes.
    IDirect3DQuery9* held = nullptr;
    ASSERT_EQ(d3dDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &held), D3D_OK);
    // A reset that fails inside AutoResetDevice costs a frame and does not throw, whereas
    // BuildDevice throws in the same situation.
    EXPECT_EQ(device.AutoResetDevice(), 0);
    EXPECT_EQ(device.AutoResetDevice(), 0);
    EXPECT_EQ(device.m_bObjectsValid, 0);
    EXPECT_EQ(machine->get_RenderTarget(0), nullptr);
    // With the last default-pool object gone the reset can succeed, so the next frame mends
    // everything without a new BuildDevice.
    held->Release();
    EXPECT_EQ(device.AutoResetDevice(), 1);
    EXPECT_EQ(device.m_bObjectsValid, 1);
    EXPECT_EQ(device.m_bLost, 0);
    EXPECT_NE(machine->get_RenderTarget(0), nullptr);
    EXPECT_NE(device.GetDefaultTexture(), nullptr);
    const auto resets = Calls(d3dDevice, D3D9_CALL_RESET);
    // Two failed resets from the skipped frames and the one that worked. The rebuild that threw
    // adds none, because it stopped before reaching its reset.
    ASSERT_EQ(resets.size(), 3u);
    EXPECT_EQ(resets.back().result, D3D_OK);
    EXPECT_EQ(resets.back().params.BackBufferWidth, 320u);
    // Restored once: the next frame draws without another reset.
    EXPECT_EQ(device.AutoResetDevice(), 1);
    EXPECT_EQ(Calls(d3dDevice, D3D9_CALL_RESET).size(), 3u);

    // A rebuild that succeeds afterwards is as any other.
    EXPECT_EQ(device.BuildDevice(), 1);
    EXPECT_EQ(device.m_bObjectsValid, 1);
    EXPECT_NE(machine->get_RenderTarget(0), nullptr);
}

TEST_F(DeviceTest, AnInternalDriverErrorRebuildsTheDevice)
{
    std::vector<std::string> log;
    TestDevice device(m_window);
    REF<Member> a(new Member(&device, "a", &log)), b(new Member(&device, "b", &log));
    // Without a Direct3D device the frame is simply skipped; a call before Initialize does not
    // throw.
    EXPECT_EQ(device.AutoResetDevice(), 0); // no device yet
    device.Initialize();
    ASSERT_EQ(device.BuildDevice(), 1);
    log.clear();
    // Counted with a complete device, to be compared with its replacement: an object left over
    // from the old device would make the later number larger.
    const int live = D3D9NullLiveObjects();
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(device.GetD3DDevice(), {D3DERR_DRIVERINTERNALERROR}));
    EXPECT_EQ(device.AutoResetDevice(), 1);
    // The members see a deletion and not an invalidation, because the objects of the old device
    // are useless for the new one.
    EXPECT_EQ(log, (std::vector<std::string>{"b:delete", "a:delete"}));
    ASSERT_NE(device.GetD3DDevice(), nullptr);
    // A fresh device: it answers D3D_OK and its log begins with the build.
    EXPECT_EQ(device.GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
    // The first device's log held the reset of its build and was not cleared, so an empty list
    // proves a new device. It also shows that this path creates without the extra reset that
    // BuildDevice makes.
    EXPECT_TRUE(Calls(device.GetD3DDevice(), D3D9_CALL_RESET).empty());
    EXPECT_EQ(D3D9NullLiveObjects(), live);
    EXPECT_EQ(device.AutoResetDevice(), 1);
}

TEST_F(DeviceTest, EveryFailureThrowsItsMessageCodeAndLine)
{
    // Each row has an act that ends in an exception, and the parts that exception must carry. The
    // line is compared as a plain number, so a change to the number reported by the library has to
    // be made in the row as well.
    struct Case
    {
        const char* function;
        const char* message;
        uint32_t code;
        int line;
        std::function<void(TestDevice&)> act;
    };
    const Case cases[] = {
        {"k3d::_Device::Initialize", "在初始化Direct3D之前需要先调用FinalCleanup()清理Direct3D环境",
         0x8000000A, 108,
         [](TestDevice& d)
         {
             d.Initialize();
             // The first call leaves a Direct3D object behind, and the second refuses to replace
             // it.
             d.Initialize();
         }},
        {"k3d::_Device::Initialize", "不能初始化Direct3D", 0x80004002, 115,
         [](TestDevice& d)
         {
             D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_DIRECT3D, 1);
             d.Initialize();
         }},
        {"k3d::_Device::SelectParames", "不能得到设备性能参数。确认所给参数是否合理",
         uint32_t(D3DERR_NOTAVAILABLE), 226,
         [](TestDevice& d)
         {
             d.Initialize();
             // Armed after Initialize, so that the build is the first to meet it.
             D3D9NullInjectFault(D3D9_NULL_FAULT_DEVICE_CAPS, 1);
             d.BuildDevice();
         }},
        {"k3d::_Device::SelectParames", "不能获得有效的BackBuffer格式。确认所给参数是否合理", 0x80070057, 235,
         [](TestDevice& d)
         {
             d.Initialize();
             d.GetOptions().m_d3dpp.Windowed = 0;
             d.GetOptions().m_d3dpp.BackBufferFormat = D3DFMT_UNKNOWN;
             // The Direct3D object exists already, so its own description is edited instead of
             // going through SetAdapter. With no back buffer format left, the full-screen search
             // runs to its end without a find.
             std::erase_if(const_cast<D3D9AdapterDescription*>(D3D9AdapterDescriptionOf(d.GetD3D()))
                               ->adapters.front()
                               .backBuffers,
                           [](const D3D9BackBufferSupport&) { return true; });
             d.BuildDevice();
         }},
        {"k3d::_Device::SelectParames", "不能获得有效的DepthStencilBuffer格式。确认所给参数是否合理",
         0x80070057, 245,
         [](TestDevice& d)
         {
             d.Initialize();
             d.GetOptions().m_d3dpp.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
             // Every depth format is still offered, but none matches a back buffer any more, so
             // the search ends empty-handed.
             std::erase_if(const_cast<D3D9AdapterDescription*>(D3D9AdapterDescriptionOf(d.GetD3D()))
                               ->adapters.front()
                               .depthStencilMatches,
                           [](const D3D9DepthStencilMatch&) { return true; });
             d.BuildDevice();
         }},
        {"k3d::_Device::FirstBuildDevice", "在创建Direct3D设备之前先调用DeleteObjects()删除干净设备",
         0x8000000A, 291,
         [](TestDevice& d)
         {
             d.Initialize();
             d.BuildDevice();
             // The device of the build is still there, and FirstBuildDevice will not overwrite it.
             d.FirstBuildDevice();
         }},
        {"k3d::_Device::FirstBuildDevice", "在创建Direct3D设备之前先调用Initialize()初始化Direct3D环境",
         0x8000000A, 296, [](TestDevice& d) { d.FirstBuildDevice(); }},
        {"k3d::_Device::FirstBuildDevice", "不能创建Direct3D设备", uint32_t(D3DERR_NOTAVAILABLE), 305,
         [](TestDevice& d)
         {
             d.Initialize();
             // The capabilities can still be read and the parameters completed, so the failure
             // comes from the creation itself.
             D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_DEVICE, 1);
             d.BuildDevice();
         }},
        {"k3d::_Device::BuildDevice", "在创建Direct3D设备之前先调用Initialize()初始化Direct3D环境",
         0x8000000A, 335, [](TestDevice& d) { d.BuildDevice(); }},
        {"k3d::_Device::BuildDevice", "不能重置Direct3D设备", uint32_t(D3DERR_INVALIDCALL), 380,
         [](TestDevice& d)
         {
             d.Initialize();
             d.BuildDevice();
             // A caller's query in the default pool keeps the reset from succeeding.
             IDirect3DQuery9* held = nullptr;
             ASSERT_EQ(d.GetD3DDevice()->CreateQuery(D3DQUERYTYPE_OCCLUSION, &held), D3D_OK);
             // BuildDevice throws, so the query is released by a destructor while the stack
             // unwinds. Without this it would outlive the test device and hold on to the Direct3D
             // one.
             struct Hold
             {
                 IDirect3DQuery9* q;
                 ~Hold() { q->Release(); }
             } hold{held};
             d.BuildDevice();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.line));
        // A row must not meet faults or settings of the row before it, so the backend is reset
        // before the new device is made.
        D3D9NullReset();
        TestDevice device(m_window);
        // If act does not throw at all, the comparisons below have nothing that matches and the
        // row fails.
        const Thrown t = Catch([&] { c.act(device); });
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(t.code, c.code);
        EXPECT_EQ(t.file, "src/device");
        EXPECT_EQ(t.line, c.line);
        EXPECT_EQ(t.function, c.function);
    }
}

TEST_F(DeviceTest, InRequestModeTheWindowThreadCreatesResetsAndReleases)
{
    k3dtest::TraceCapture trace;
    // The request traces are of level 10: they pass a threshold of 10.
    const unsigned oldLevel = _qfxGetTraceLevel();
    _qfxSetTraceLevel(10);
    g_oldProcMessages.clear();
    // Remembered so that the end of the test can tell whether the device put the window's own
    // procedure back.
    const LONG_PTR oldProc = GetWindowLongPtrA(m_window, GWL_WNDPROC);
    const int live = D3D9NullLiveObjects();
    // On the heap, so the test can destroy the device at a chosen point and then look at the
    // window.
    auto device = std::make_unique<TestDevice>(m_window);
    device->Initialize();
    // From here on, Direct3D calls are handed as requests to the thread of this window. The device
    // puts its own procedure in front of the window's and keeps the serve function in the window's
    // user data.
    device->NotInMainThread(true, m_window);
    EXPECT_NE(GetWindowLongPtrA(m_window, GWL_WNDPROC), oldProc);
    auto serve = reinterpret_cast<k3d::_Device::ServeEntry>(GetWindowLongPtrA(m_window, GWL_USERDATA));
    ASSERT_NE(serve, nullptr);
    // Messages still reach the window's own procedure.
    SendMessageA(m_window, WM_USER + 5, 0, 0);
    EXPECT_EQ(g_oldProcMessages, std::vector<UINT>{WM_USER + 5});

    // The start value -1 is neither of BuildDevice's results 0 and 1, so it means that the call
    // has not returned.
    std::atomic<int> built{-1};
    std::atomic<bool> done{false};
    std::thread render(
        [&]
        {
            built = device->BuildDevice();
            done = true;
        });
    // Nothing is created until the window thread serves.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(built.load(), -1);
    EXPECT_EQ(device->GetD3DDevice(), nullptr);
    // The test's own thread plays the window thread and serves until the build is done. Joining
    // without this loop would block for good, since the render thread waits for the requests to be
    // served.
    while (!done)
    {
        serve();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    render.join();
    EXPECT_EQ(built.load(), 1);
    ASSERT_NE(device->GetD3DDevice(), nullptr);
    const std::string text = trace.Text();
    size_t at = 0;
    // The log writes a final "\n" as "\r\n". The build reads the caps twice
    // (create, then reset) and resets once.
    for (const char* line : {"请求 GetDevCaps》\r\n", "请求 GetDevCaps《 hr=0\r\n", "请求 GetDevCaps》\r\n",
                             "请求 GetDevCaps《 hr=0\r\n", "请求 Reset》\r\n", "请求 Reset《 hr=0\r\n"})
    {
        // Each search starts one past the last find, so the lines must occur in this order. The
        // second pair about the capabilities can then only be matched by a second reading.
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in " << text;
        ++at;
    }

    // The trace level belongs to the whole process, so the old value is restored for the tests
    // that follow.
    _qfxSetTraceLevel(oldLevel);

    // The frame follows the cooperative level the window thread saw last.
    EXPECT_EQ(device->AutoResetDevice(), 1);
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(device->GetD3DDevice(), {D3DERR_DEVICELOST}));
    // The device is already lost, but the window thread has not looked yet, so the frame still
    // goes ahead on the old answer. Only after serve() has fetched the new level does the next
    // frame return 0.
    EXPECT_EQ(device->AutoResetDevice(), 1);
    serve();
    EXPECT_EQ(device->AutoResetDevice(), 0);

    // Torn down on the window thread itself: the release is not waited for.
    device.reset();
    EXPECT_EQ(D3D9NullLiveObjects(), live);
    EXPECT_EQ(GetWindowLongPtrA(m_window, GWL_WNDPROC), oldProc);
    // Cleared along with the procedure, so nothing can call serve through the window once the
    // device is gone.
    EXPECT_EQ(GetWindowLongPtrA(m_window, GWL_USERDATA), 0);
    EXPECT_EQ(k3d::_Device::GetCurrentDevice(), nullptr);
}

TEST_F(DeviceTest, TheEditorShowsTheDevicesObjectsAsTheyAreNow)
{
    TestDevice device(m_window);
    ATL::CComPtr<IPropertyExtraction> set = device.CreatePropertyExtraction();
    ASSERT_NE(set.p, nullptr);
    ASSERT_EQ(set->GetPropertySet()->size(), 1u);
    const auto& list = set->GetPropertySet()->at("3D设备");
    // The entries are found by position below, so their number and order are part of what is
    // tested.
    ASSERT_EQ(list.size(), 4u);
    const char* const ids[][2] = {{"MgrTexture", "纹理管理器"},
                                  {"MgrRAM", "内存管理器"},
                                  {"MgrVM", "显存管理器"},
                                  {"Profile", "参数配置"}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(static_cast<PropertyExtractionBase::VariableBase*>(list[i])->GetId(), ids[i][0]);
        EXPECT_STREQ(list[i]->GetName(), ids[i][1]);
    }
    // No profile before Initialize.
    EXPECT_EQ(list[3]->GetChild(), nullptr);

    device.Initialize();
    // A value other than the default, so that reading "2" proves the property shows this profile
    // and not a copy made earlier.
    device.GetProfile()->m_LightMethod = 2;
    IPropertyExtraction* child = list[3]->GetChild();
    ASSERT_NE(child, nullptr);
    qfx_singlebyte::XString text;
    child->GetPropertySet()->at("")[1]->GetValue(text);
    EXPECT_STREQ(text, "2");

    // Initialised again: a new profile, and the property shows that one.
    device.FinalCleanup();
    device.Initialize();
    // The child is asked for again, because the earlier one belongs to the profile that
    // FinalCleanup dropped. The new profile starts at 0, so a stale child would give itself away
    // with "2".
    child = list[3]->GetChild();
    ASSERT_NE(child, nullptr);
    child->GetPropertySet()->at("")[1]->GetValue(text);
    EXPECT_STREQ(text, "0");
}

TEST_F(DeviceTest, ANewDeviceHasTheDefaultSettingsAndBecomesCurrent)
{
    TestDevice device(m_window);
    EXPECT_EQ(device.get_MRTFlag(), 1u);
    EXPECT_EQ(device.get_ShadowCarve1(), 20.0f);
    EXPECT_EQ(device.get_ShadowCarve2(), 80.0f);
    EXPECT_EQ(device.GetOptions().m_d3dpp.hDeviceWindow, m_window);
    // All ones marks the size as open; SelectParames later fills in the client area of the window.
    EXPECT_EQ(device.GetOptions().m_d3dpp.BackBufferWidth, 0xFFFFFFFFu);
    EXPECT_EQ(device.GetOptions().m_d3dpp.AutoDepthStencilFormat, D3DFMT_D24X8);
    // The multithreaded flag is still missing here, as it is added when the parameters are
    // completed.
    EXPECT_EQ(device.GetOptions().m_dwBehavior, D3DCREATE_HARDWARE_VERTEXPROCESSING);

    // The default timer counts milliseconds with a zero high word.
    k3d::SeriesTimer* timer = device.get_MgrTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetTime() >> 32, 0u);
    EXPECT_EQ(k3d::_Device::GetCurrentDevice(), &device);
    {
        TestDevice newer(m_window);
        // The device constructed last becomes the current one, even while an older one is alive.
        EXPECT_EQ(k3d::_Device::GetCurrentDevice(), &newer);
    }
    // Destroying the newest clears it.
    EXPECT_EQ(k3d::_Device::GetCurrentDevice(), nullptr);
}

TEST_F(DeviceTest, TheDevicesServicesLiveThroughBuildLossResetAndCleanupWithNothingLeft)
{
    // Taken before the inner block and compared after it, so the device's destructor is included
    // in the count.
    const int liveBefore = D3D9NullLiveObjects();
    {
        TestDevice device(m_window);
        EXPECT_EQ(device.GetBoxRender(), nullptr);
        EXPECT_EQ(device.GetSoftParticleHandle(), nullptr);
        // Asking too early gives null and does not throw, so a caller has to check the result.
        EXPECT_EQ(device.GetPerfQueryMgr().CreateQuery(D3DQUERYTYPE_OCCLUSION), nullptr) << "not bound yet";
        device.Initialize();
        k3d::_BoxRender* box = device.GetBoxRender();
        k3d::SoftParticleHandle* handle = device.GetSoftParticleHandle();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(box->GetDevice(), &device);
        EXPECT_EQ(handle->GetDevice(), &device);
        EXPECT_EQ(handle->get_DepthMap(), nullptr) << "made with the Direct3D device";

        ASSERT_EQ(device.BuildDevice(), 1);
        k3d::_PerfQueryMgr& queries = device.GetPerfQueryMgr();
        EXPECT_EQ(queries.GetDevice(), &device);
        ASSERT_NE(handle->get_DepthMap(), nullptr);
        k3d::_PerfQuery* query = queries.AddQuery("Particle");
        // Begin is what makes the Direct3D query if there is none yet, so it has to come before
        // the pointer is checked.
        query->Begin();
        ASSERT_NE(query->GetD3DQuery(), nullptr);
        query->End();
        ASSERT_EQ(box->Render(K3Box3::IDENTITY, 0xFFFFFFFFu), 1);
        // The edge buffer is made by the first box drawn and not by the build, which is why it is
        // missing again after each loss or rebuild.
        ASSERT_NE(box->GetEdgeBuffer(), nullptr);

        // Present has the collector gather the frame.
        uint32_t pixels = 321;
        D3D9NullQueryAnswer answer;
        answer.data.assign(reinterpret_cast<uint8_t*>(&pixels), reinterpret_cast<uint8_t*>(&pixels) + 4);
        ASSERT_TRUE(D3D9NullSetQueryAnswers(query->GetD3DQuery(), {answer}));
        EXPECT_EQ(device.Present(), D3D_OK);
        EXPECT_EQ(queries.GetParticlePixels(), 321.0f);

        // Lost: every Direct3D object of the three goes.
        IDirect3DDevice9* d3d = device.GetD3DDevice();
        // The first answer makes the next frame release everything; the second lets the frame
        // after it reset the device.
        ASSERT_TRUE(D3D9NullSetCooperativeLevels(d3d, {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}));
        EXPECT_EQ(device.AutoResetDevice(), 0);
        EXPECT_EQ(query->GetD3DQuery(), nullptr);
        EXPECT_EQ(box->GetEdgeBuffer(), nullptr);
        EXPECT_EQ(handle->get_DepthMap(), nullptr);
        // Reset: the map and the group's query are made again; the box's
        // buffer waits for the next box.
        EXPECT_EQ(device.AutoResetDevice(), 1);
        ASSERT_NE(handle->get_DepthMap(), nullptr);
        ASSERT_NE(query->GetD3DQuery(), nullptr);
        EXPECT_TRUE(queries.Holds(query)) << "the object the renderer holds stays valid";
        EXPECT_EQ(box->GetEdgeBuffer(), nullptr);
        // The prepared answer was used up by the first Present, so a total of 321 here would be a
        // leftover of the earlier frame.
        query->Begin();
        query->End();
        EXPECT_EQ(device.Present(), D3D_OK);
        EXPECT_EQ(queries.GetParticlePixels(), 0.0f) << "the null device counts no pixel";
        ASSERT_EQ(box->Render(K3Box3::IDENTITY, 0xFFFFFFFFu), 1);

        // A rebuild deletes and makes again in the same way.
        ASSERT_EQ(device.BuildDevice(), 1);
        ASSERT_NE(handle->get_DepthMap(), nullptr);
        // Differs from the reset above, which made the query at once. Code that reads the pointer
        // after a rebuild has to call Begin first.
        EXPECT_EQ(query->GetD3DQuery(), nullptr) << "made again at its next Begin";
        EXPECT_EQ(box->GetEdgeBuffer(), nullptr);

        // The final release: the box renderer is released, the handle leaves
        // the chain with its map, the collector is unbound.
        query->Begin();
        ASSERT_NE(query->GetD3DQuery(), nullptr);
        device.FinalCleanup();
        EXPECT_EQ(device.GetBoxRender(), nullptr);
        // The handle object itself outlives the cleanup and can still be asked; it has only lost
        // its device and its map.
        EXPECT_EQ(handle->GetDevice(), nullptr);
        EXPECT_EQ(handle->get_DepthMap(), nullptr);
        EXPECT_EQ(query->GetD3DQuery(), nullptr);
        EXPECT_EQ(queries.GetDevice(), nullptr);
        EXPECT_EQ(queries.CreateQuery(D3DQUERYTYPE_OCCLUSION), nullptr);
        // The query object still belongs to the collector after the unbinding, and removing it
        // must work without a device.
        queries.RemoveQuery(query);
        // An empty chain shows that no resource is left pointing to the device.
        EXPECT_EQ(device.GetFirstResource(), nullptr);
    }
    EXPECT_EQ(D3D9NullLiveObjects(), liveBefore);
}
