// The built-in render driver on the recording null device: device creation,
// textures and uploads, quad batches, clears, the frame cycle and the UI
// effect, and what every operation answers without a device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UIRImp.h"
#include "d3d9layer.h"
#include "ixmalloc.h"
#include "winmsgbox.h"

namespace fs = std::filesystem;

namespace
{
// An invented handle. No real window is needed because SetUp installs a window query that answers
// for this value.
HWND TestWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x5150));
}

// Follows the Linux link to the running binary, so the result does not depend on the working
// directory.
fs::path ProgramFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A file that cannot be opened gives an empty string, which the caller has to check.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Two passes in one technique, to show per-pass drawing. It is an array, so sizeof minus one gives
// the text length without the terminator.
const char kTwoPassEffect[] = "technique { pass { PixelShader <<<\nvoid main() {}\n>>>\n }\n"
                              "pass { PixelShader <<<\nvoid main() {}\n>>>\n } }\n";

// Runs the driver on the null backend and swaps in two process-wide hooks, for window queries and
// message boxes. The old hooks are kept and put back, so tests do not affect each other.
class BuiltInDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D3D9NullReset();
        D3D9SetBackend(D3D9_BACKEND_NULL);
        // Taken before the test makes anything, as the baseline for leak checks.
        m_liveObjects = D3D9NullLiveObjects();
        // The 800 x 600 given here is where the back buffer size comes from, since the driver
        // requests none itself.
        m_oldQuery = platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(TestWindow(), 800, 600));
        // Records each box and answers OK at once, so no test waits for a user. The hook captures
        // this fixture and must be removed before the fixture goes.
        m_oldBox = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                m_boxes.push_back({std::string(call.caption), std::string(call.text)});
                return IDOK;
            });
    }
    void TearDown() override
    {
        // The device goes first, while the hooks and the null backend state it was made under are
        // still in place.
        m_device.Shutdown();
        platform_win::SetMessageBoxHook(m_oldBox);
        platform_d3d9::SetWindowQuery(m_oldQuery);
        D3D9NullReset();
    }

    // Init (0, 1), CreateDevice on the test window, the renderer pointed at it.
    void Ready()
    {
        // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
        ASSERT_TRUE(m_device.Init(0, true));
        ASSERT_TRUE(m_device.CreateDevice(TestWindow()));
        m_renderer.SetDevice(&m_device);
        // Drops the calls made during creation, so tests can index the log from 0.
        D3D9NullClearLog(m_device.GetDevice());
    }

    const std::vector<D3D9NullCall>& Log() { return *D3D9NullLog(m_device.GetDevice()); }

    // Reduces the log to its kinds, so a whole call order can be compared in one step.
    std::vector<D3D9_NULL_CALL> Kinds()
    {
        std::vector<D3D9_NULL_CALL> kinds;
        for (const D3D9NullCall& c : Log())
            kinds.push_back(c.kind);
        return kinds;
    }

    // Declared before the renderer, which is pointed at it, and so destroyed after it.
    UIR_Device m_device;
    UIR_UIRenderor m_renderer;
    std::vector<std::pair<std::string, std::string>> m_boxes; // caption, text
    int m_liveObjects = 0;
    platform_d3d9::WindowQuery m_oldQuery;
    platform_win::MessageBoxHook m_oldBox;
};

TEST_F(BuiltInDriver, InitRecordsTheDeviceTypeAndKeepsTheAdapterInRange)
{
    // With two adapters the valid indexes are 0 and 1.
    D3D9NullSetAdapterCount(2);
    ASSERT_TRUE(m_device.Init(0, true));
    EXPECT_EQ(m_device.deviceType(), D3DDEVTYPE_HAL);
    EXPECT_EQ(m_device.GetAdapterCount(), 2u);
    ASSERT_TRUE(m_device.Init(1, false));
    EXPECT_EQ(m_device.adapter(), 1u);
    EXPECT_EQ(m_device.deviceType(), D3DDEVTYPE_REF);
    // One past the last adapter is not an error: Init succeeds and falls back to adapter 0.
    ASSERT_TRUE(m_device.Init(2, true)) << "an index equal to the adapter count";
    EXPECT_EQ(m_device.adapter(), 0u);

    m_device.Shutdown();
    // The one injected fault hits the next creation of the Direct3D object. Init then fails and
    // the adapter count reads 0.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_DIRECT3D, 1);
    EXPECT_FALSE(m_device.Init(0, true));
    EXPECT_EQ(m_device.GetAdapterCount(), 0u);
    // Init ran three times without a Shutdown in between, so each repeat had to release the object
    // before it.
    EXPECT_EQ(D3D9NullLiveObjects(), m_liveObjects) << "a repeated Init leaves no object behind";
}

TEST_F(BuiltInDriver, CreateDevicePassesTheBuiltInPresentationParameters)
{
    ASSERT_TRUE(m_device.Init(0, true));
    ASSERT_TRUE(m_device.CreateDevice(TestWindow()));
    D3D9NullCreation made;
    ASSERT_TRUE(D3D9NullCreationOf(m_device.GetDevice(), &made));
    EXPECT_EQ(made.behaviorFlags, 0x40u);
    EXPECT_EQ(made.type, D3DDEVTYPE_HAL);
    EXPECT_EQ(made.focusWindow, TestWindow());
    // Starts from all zeros and sets five fields; the comparison of the whole struct then also
    // catches a field the driver sets unexpectedly.
    D3DPRESENT_PARAMETERS expected{};
    expected.Windowed = 1;
    expected.SwapEffect = D3DSWAPEFFECT(1);
    expected.EnableAutoDepthStencil = 1;
    expected.AutoDepthStencilFormat = D3DFORMAT(77);
    expected.PresentationInterval = 0x80000000u;
    EXPECT_EQ(std::memcmp(&made.requested, &expected, sizeof expected), 0) << "every other field zero";
    // The requested width and height were zero, so these sizes were filled in from the window
    // query.
    EXPECT_EQ(made.resolved.BackBufferWidth, 800u);
    EXPECT_EQ(made.resolved.BackBufferHeight, 600u);
    EXPECT_EQ(m_device.window(), TestWindow());
}

TEST_F(BuiltInDriver, CreateDeviceFailsWhenCapsOrIdentifierCannotBeRead)
{
    const D3D9_NULL_FAULT faults[] = {D3D9_NULL_FAULT_DEVICE_CAPS, D3D9_NULL_FAULT_ADAPTER_IDENTIFIER,
                                      D3D9_NULL_FAULT_CREATE_DEVICE};
    for (D3D9_NULL_FAULT fault : faults)
    {
        ASSERT_TRUE(m_device.Init(0, true));
        // Armed after Init, so the fault strikes inside CreateDevice. Each round calls Init again
        // to start from a working Direct3D object.
        D3D9NullInjectFault(fault, 1);
        EXPECT_FALSE(m_device.CreateDevice(TestWindow())) << fault;
        // A failed creation must not leave a device pointer behind.
        EXPECT_EQ(m_device.GetDevice(), nullptr) << fault;
    }
    // This object never had Init called, so there is nothing to create a device from.
    UIR_Device fresh;
    EXPECT_FALSE(fresh.CreateDevice(TestWindow())) << "no Direct3D object";
}

TEST_F(BuiltInDriver, ATextureIsOneManagedLevelAndAFailedOneLeaksNothing)
{
    Ready();
    UITexture* texture = m_renderer.CreateUITexture(2048, 2048);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 2048);
    EXPECT_EQ(texture->GetHeight(), 2048);
    IDirect3DTexture9* d3dTexture = static_cast<UIR_TextureImp*>(texture)->texture();
    EXPECT_EQ(d3dTexture->GetLevelCount(), 1u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(d3dTexture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, 0u);
    // AddRef and Release both answer 0 and do not govern the lifetime; the texture is still usable
    // afterwards and ends with the delete below.
    EXPECT_EQ(texture->AddRef(), 0);
    EXPECT_EQ(texture->Release(), 0);
    EXPECT_EQ(texture->Restore(), 0);
    EXPECT_FALSE(texture->IsART());
    EXPECT_FALSE(texture->IsPaintSelf());
    delete texture;

    ixmalloc* heap = ixmalloc::getInstance();
    // Both baselines are taken after the first texture is deleted. The failed creation must return
    // to both: heap blocks for the wrapper object, live objects for the Direct3D side.
    const size_t blocks = heap->liveBlocks();
    const int objects = D3D9NullLiveObjects();
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
    EXPECT_EQ(m_renderer.CreateUITexture(64, 64), nullptr);
    EXPECT_EQ(heap->liveBlocks(), blocks);
    EXPECT_EQ(D3D9NullLiveObjects(), objects);
}

TEST_F(BuiltInDriver, UploadKeepsRowsAlignedAtAPitchAboveTheWidth)
{
    Ready();
    // Makes the pitch 16 * 4 + 24 = 88 bytes, while a source row is only 5 * 4 = 20. A copy in one
    // block would put row 1 at byte 20 instead of 88.
    D3D9NullSetRowPadding(24);
    UITexture* texture = m_renderer.CreateUITexture(16, 8);
    ASSERT_NE(texture, nullptr);
    const int w = 5, h = 3;
    std::vector<uint32_t> pixels(w * h);
    // Every pixel is different and nonzero, so a shifted row shows up: pixel (2, 1) is number 8,
    // 0xFF000008.
    for (int i = 0; i < w * h; ++i)
        pixels[i] = 0xFF000000u | uint32_t(i + 1);
    ASSERT_EQ(UploadPixels(texture, pixels.data(), w, h), D3D_OK);

    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(texture->Lock(nullptr, &bits, &pitch), D3D_OK);
    EXPECT_EQ(pitch, 16 * 4 + 24);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Pixel (2, 1) is read at 1 * 88 + 2 * 4 = 96. Texels outside the 5 x 3 upload must
            // still be zero, which shows that the copy stays within its rectangle.
            uint32_t got;
            std::memcpy(&got, static_cast<uint8_t*>(bits) + y * pitch + x * 4, 4);
            const uint32_t want = (x < w && y < h) ? pixels[y * w + x] : 0u;
            EXPECT_EQ(got, want) << x << "," << y;
        }
    EXPECT_EQ(texture->Unlock(), D3D_OK);
    delete texture;

    // A wrapper with no Direct3D texture behind it: locking, unlocking and uploading must report
    // failure.
    UIR_TextureImp* empty = new ("test") UIR_TextureImp(&m_device);
    EXPECT_EQ(empty->Lock(nullptr, &bits, &pitch), E_FAIL);
    EXPECT_EQ(empty->Unlock(), E_FAIL);
    EXPECT_EQ(UploadPixels(empty, pixels.data(), w, h), E_FAIL);
    delete empty;
}

TEST_F(BuiltInDriver, RenderDataDrawsTwoTrianglesAQuadFromTheCallersArray)
{
    Ready();
    UIQuad quads[2];
    // Clears every byte, so the later byte comparison covers no indeterminate values.
    std::memset(static_cast<void*>(quads), 0, sizeof quads);
    for (int q = 0; q < 2; ++q)
        for (int v = 0; v < 6; ++v)
        {
            // Gives each vertex its own x, such as 12 for vertex 2 of quad 1, so a wrong order or
            // offset would show.
            quads[q].v[v].x = float(q * 10 + v);
            quads[q].v[v].color = 0x80FFFFFFu;
        }
    // A count of zero is no shortcut: the same five calls are made, ending in a draw of no
    // primitives.
    for (int n : {2, 0})
    {
        D3D9NullClearLog(m_device.GetDevice());
        ASSERT_EQ(m_renderer.RenderData(quads, n), D3D_OK);
        const auto& log = Log();
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[0].kind, D3D9_CALL_SET_FVF);
        EXPECT_EQ(log[0].fvf, 0x344u);
        EXPECT_EQ(log[1].state, D3DRS_ALPHABLENDENABLE);
        EXPECT_EQ(log[1].value, 1u);
        EXPECT_EQ(log[2].state, D3DRS_SRCBLEND);
        EXPECT_EQ(log[2].value, DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(log[3].state, D3DRS_DESTBLEND);
        EXPECT_EQ(log[3].value, DWORD(D3DBLEND_INVSRCALPHA));
        EXPECT_EQ(log[4].kind, D3D9_CALL_DRAW_UP);
        EXPECT_EQ(log[4].primitiveType, D3DPT_TRIANGLELIST);
        // Two quads make 4 triangles, or 12 vertices at a stride of 80 bytes: 960 bytes in all.
        EXPECT_EQ(log[4].primitiveCount, UINT(2 * n));
        EXPECT_EQ(log[4].stride, 80u);
        ASSERT_EQ(log[4].vertices.size(), size_t(n) * sizeof(UIQuad));
        // With no vertices the vector's data pointer may be null, which memcmp must not be given.
        if (n > 0)
        {
            EXPECT_EQ(std::memcmp(log[4].vertices.data(), quads, log[4].vertices.size()), 0);
        }
        // The first frame is drawn before any scene begins.
        EXPECT_TRUE(log[4].outsideScene);
    }
    // A negative count is refused, unlike zero.
    EXPECT_EQ(m_renderer.RenderData(quads, -1), E_FAIL);
}

TEST_F(BuiltInDriver, ClearTakesTheDepthBufferOnlyForADepthInRange)
{
    Ready();
    // Values on both sides of the range, with 1.0 itself counted as inside it.
    struct Case
    {
        float depth;
        DWORD flags;
    } cases[] = {{1.5f, D3DCLEAR_TARGET},
                 {0.5f, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
                 {-0.1f, D3DCLEAR_TARGET},
                 {1.0f, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER}};
    for (const Case& c : cases)
    {
        D3D9NullClearLog(m_device.GetDevice());
        ASSERT_EQ(m_renderer.Clear(0x12345678u, c.depth), D3D_OK);
        ASSERT_EQ(Log().size(), 1u) << c.depth;
        EXPECT_EQ(Log()[0].flags, c.flags) << c.depth;
        EXPECT_EQ(Log()[0].colour, 0x12345678u);
        // The depth argument only decides whether the depth buffer is cleared; the value written
        // is 1.0 even when 0.5 is passed.
        EXPECT_EQ(Log()[0].z, 1.0f) << c.depth;
    }
}

TEST_F(BuiltInDriver, PresentEndsTheScenePresentsClearsAndBeginsTheNext)
{
    Ready();
    // The first frame has no scene to end.
    ASSERT_EQ(m_renderer.Present(), D3D_OK);
    EXPECT_EQ(Kinds(),
              (std::vector<D3D9_NULL_CALL>{D3D9_CALL_PRESENT, D3D9_CALL_CLEAR, D3D9_CALL_BEGIN_SCENE}));
    // The clear colour in force until SetClearColor or Clear changes it.
    EXPECT_EQ(Log()[1].colour, 0x77777777u);
    EXPECT_EQ(Log()[1].flags, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(Log()[1].z, 1.0f);
    EXPECT_TRUE(D3D9NullInScene(m_device.GetDevice()));

    // Makes no clear of its own here; the colour appears in the clear that the next Present does.
    m_renderer.SetClearColor(0xFF102030u);
    D3D9NullClearLog(m_device.GetDevice());
    ASSERT_EQ(m_renderer.Present(), D3D_OK);
    // The scene has to end before the present, and the clear comes before the next scene begins,
    // so drawing after Present starts on an empty target.
    const std::vector<D3D9_NULL_CALL> cycle = {D3D9_CALL_END_SCENE, D3D9_CALL_PRESENT, D3D9_CALL_CLEAR,
                                               D3D9_CALL_BEGIN_SCENE};
    EXPECT_EQ(Kinds(), cycle);
    EXPECT_EQ(Log()[2].colour, 0xFF102030u);

    // BeginFrame and EndFrame bracket a frame of their own.
    m_renderer.Present();
    // Closes the scene that Present left open, so BeginFrame below can start a fresh one.
    m_device.EndFrame();
    D3D9NullClearLog(m_device.GetDevice());
    // Unlike Present, this pair presents nothing: BeginFrame clears and opens the scene, EndFrame
    // only closes it.
    m_device.BeginFrame();
    m_device.EndFrame();
    EXPECT_EQ(Kinds(),
              (std::vector<D3D9_NULL_CALL>{D3D9_CALL_CLEAR, D3D9_CALL_BEGIN_SCENE, D3D9_CALL_END_SCENE}));
    EXPECT_EQ(Log()[0].flags, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(Log()[0].colour, 0xFF102030u);
    // Opens a scene again, so the Present below has one to end and runs the full four-step cycle.
    m_device.BeginFrame();

    // A clear of the target only changes what the frame clear takes too.
    m_renderer.Clear(0xFF000000u, 2.0f);
    // The depth of 2.0 was out of range, so that clear took the target alone. Its flags and colour
    // are remembered, and the next Present clears without the depth buffer.
    D3D9NullClearLog(m_device.GetDevice());
    m_renderer.Present();
    EXPECT_EQ(Kinds(), cycle);
    EXPECT_EQ(Log()[2].flags, D3DCLEAR_TARGET);
    EXPECT_EQ(Log()[2].colour, 0xFF000000u);
}

TEST_F(BuiltInDriver, TheShippedUIEffectCompilesWithTheFourMacros)
{
    Ready();
    const std::string fx = ReadFile(ProgramFolder() / "fxv2" / "UIRender.fx");
    ASSERT_FALSE(fx.empty()) << "fxv2/UIRender.fx beside the program";
    // The size is passed explicitly, so the text needs no terminator.
    ASSERT_TRUE(m_renderer.SetShaderFromMemory(fx.data(), int(fx.size())));
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log()[0].kind, D3D9_CALL_EFFECT_CREATE);
    const std::vector<std::pair<std::string, std::string>> macros = {
        {"VS_VERSION", "vs_3_0"}, {"PS_VERSION", "ps_3_0"}, {"BOOL_TWEEN", "true"}, {"BOOL_SLERP", "true"}};
    // Compared as an ordered list, so the order in which the driver passes the macros matters as
    // well.
    EXPECT_EQ(Log()[0].macros, macros);
    EXPECT_EQ(Log()[0].passes, 1u);

    // By file, under a name that differs from the disk in case and separator.
    const std::string path = ProgramFolder().string() + "/FXV2\\uirender.FX";
    // The lookup has to ignore case and accept a backslash as a separator, even on a file system
    // that does neither.
    EXPECT_TRUE(m_renderer.SetShader(path.c_str()));
    // A missing file is a plain failure; the check below shows that it brings up no message box.
    EXPECT_FALSE(m_renderer.SetShader((ProgramFolder() / "fxv2" / "missing.fx").c_str()));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(BuiltInDriver, ACompileErrorShowsOneBoxWithTheErrorText)
{
    Ready();
    // The unknown word stands on the third line after two spaces, which is why the message reports
    // position (3,3).
    const std::string bad = "technique {\n pass {\n  Bogus = 1;\n }\n}\n";
    EXPECT_FALSE(m_renderer.SetShaderFromMemory(bad.data(), int(bad.size())));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].first, "编译错误");
    EXPECT_EQ(m_boxes[0].second, "effect(3,3): error: unknown keyword or render state 'Bogus'\n");
    // The failed compile leaves no effect on the device.
    EXPECT_EQ(m_device.effect(), nullptr);

    // The source is valid this time, so the failure comes from the fault alone and brings no
    // compiler text. The box then shows the driver's fixed fallback message.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_EFFECT, 1);
    EXPECT_FALSE(m_renderer.SetShaderFromMemory(kTwoPassEffect, int(sizeof kTwoPassEffect - 1)));
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].first, "编译错误");
    EXPECT_EQ(m_boxes[1].second, "shader文件编译未知的错误。");
}

TEST_F(BuiltInDriver, EachPassOfTheEffectDrawsAndTheLastDrawAnswers)
{
    Ready();
    ASSERT_TRUE(m_renderer.SetShaderFromMemory(kTwoPassEffect, int(sizeof kTwoPassEffect - 1)));
    D3D9NullClearLog(m_device.GetDevice());
    // Three vertices of four floats, 16 bytes each, which matches the stride passed to the draw.
    const float v[3][4] = {};
    EXPECT_EQ(m_device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 16), D3D_OK);
    // The vertices are drawn once per pass, each draw between its own begin and end of the pass,
    // and the effect's begin and end enclose them all.
    const std::vector<D3D9_NULL_CALL> expected = {D3D9_CALL_EFFECT_BEGIN,      D3D9_CALL_EFFECT_BEGIN_PASS,
                                                  D3D9_CALL_DRAW_UP,           D3D9_CALL_EFFECT_END_PASS,
                                                  D3D9_CALL_EFFECT_BEGIN_PASS, D3D9_CALL_DRAW_UP,
                                                  D3D9_CALL_EFFECT_END_PASS,   D3D9_CALL_EFFECT_END};
    EXPECT_EQ(Kinds(), expected);
    EXPECT_EQ(Log()[0].passes, 2u);
    // Entry 4 is the second begin of a pass; passes count from 0.
    EXPECT_EQ(Log()[4].pass, 1u);
    // A draw the device refuses is the answer.
    EXPECT_EQ(m_device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 16), D3DERR_INVALIDCALL);
}

TEST_F(BuiltInDriver, WithoutADeviceEveryOperationFails)
{
    const std::string fxPath = (ProgramFolder() / "fxv2" / "UIRender.fx").string();
    UIQuad quad{};
    // Runs the same operations in three states: nothing attached, a device object without a
    // Direct3D device, and a device that has been released.
    auto check = [&](const char* what)
    {
        EXPECT_EQ(m_renderer.CreateUITexture(16, 16), nullptr) << what;
        EXPECT_EQ(m_renderer.SetTexture(nullptr), E_FAIL) << what;
        EXPECT_FALSE(m_renderer.SetShaderFromMemory(kTwoPassEffect, int(sizeof kTwoPassEffect - 1))) << what;
        EXPECT_FALSE(m_renderer.SetShader(fxPath.c_str())) << what;
        EXPECT_EQ(m_renderer.Clear(0, 0.5f), E_FAIL) << what;
        EXPECT_EQ(m_renderer.RenderData(&quad, 1), E_FAIL) << what;
        EXPECT_EQ(m_renderer.Present(), E_FAIL) << what;
        EXPECT_EQ(m_device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, nullptr, 80), E_FAIL) << what;
        EXPECT_EQ(m_device.CreateEffect(kTwoPassEffect, sizeof kTwoPassEffect - 1), E_FAIL) << what;
    };
    check("no device at all");
    // The colour is stored in the device object, so this fails only until SetDevice attaches one.
    EXPECT_EQ(m_renderer.SetClearColor(0xFF000000u), E_FAIL) << "nowhere to keep the colour";
    m_renderer.SetDevice(&m_device);
    EXPECT_EQ(m_renderer.SetClearColor(0xFF0000FFu), D3D_OK);
    // The device object keeps the colour even before Init has run.
    EXPECT_EQ(m_device.clearColor(), 0xFF0000FFu) << "kept for the device to come";
    ASSERT_TRUE(m_device.Init(0, true));
    check("a device object before CreateDevice");
    ASSERT_TRUE(m_device.CreateDevice(TestWindow()));
    // The renderer still points at the device object here, so the operations must notice for
    // themselves that the Direct3D device is gone.
    m_device.ReleaseDevice();
    check("after ReleaseDevice");
    // The failed shader calls above returned false without reporting a compile error to the user.
    EXPECT_TRUE(m_boxes.empty()) << "no compile box without a device";
}
} // namespace
