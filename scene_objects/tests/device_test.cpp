// The process's 3D device object on the null Direct3D device: its frame
// (present first, then draw), its presentation parameters following the
// window, loss, full screen, its script members, the debug text, stereo
// output and a start that fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "k3dconfig.h"
#include "k3dtexturemgr.h"
#include "lm3dcamera.h"
#include "lm3ddevtext.h"
#include "lm3dtestwindow.h"
#include "lm3dtexture.h"
#include "qfxhelper.h"
#include "scriptvalue.h"
#include "xevent.h"

namespace fs = std::filesystem;
using lm3dtest::DeviceWindow;

namespace
{
// The reference returned is a temporary that lives to the end of the full expression. That is why
// Long(1).get() may be written straight into a call's arguments, but must not be stored in a raw
// pointer for later.
script::VREF Long(long v)
{
    return script::VREF(new script::LongObject(v));
}

script::VREF Text(const char* s)
{
    return script::VREF(new script::StringObject(s));
}

// Writes a member by its script id, the way a script's assignment arrives, so the tests go through
// the name lookup and not only the C++ setter. The result tells whether the item took the name.
bool Set(Item* item, const char* name, script::ScriptObject* value)
{
    return item->script_setvalue(script::idOf(name), value, name, nullptr);
}

script::CFUNRESULT Get(Item* item, const char* name)
{
    return item->script_getvalue(script::idOf(name));
}

// Copies the pointers into a local vector because Argument is given a bare array and a count. The
// array lasts only for the call, and the values stay owned by the caller's temporaries. An empty
// list passes a count of 0.
script::CFUNRESULT Call(Item* item, const char* name, std::initializer_list<script::ScriptObject*> args)
{
    std::vector<script::ScriptObject*> list(args);
    return item->script_callfunc(script::idOf(name), script::Argument(list.data(), static_cast<int>(list.size())),
                                 nullptr);
}

// The sampler state last sent for sampler 0, -1 when none was.
long Sampler0(const std::vector<D3D9NullCall>& log, DWORD type)
{
    // The log is walked to its end, so when a state was sent several times the last one counts,
    // which is the value the sampler is left with.
    long value = -1;
    for (const D3D9NullCall& c : log)
        if (c.kind == D3D9_CALL_SET_SAMPLERSTATE && c.stage == 0 && c.type == type)
            value = static_cast<long>(c.value);
    return value;
}
} // namespace

// Adds nothing to the fixture; it only gives these tests their own suite name. Opening the window,
// painting, the call log and the caught message boxes all come from DeviceWindow.
class DeviceObject : public DeviceWindow
{
};

TEST_F(DeviceObject, TheFirstObjectOfAWindowMakesTheDevice)
{
    Open();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
    EXPECT_EQ(window->getD3D(), device);
    EXPECT_EQ(window->getVar("mainDevice").get(), device);
    EXPECT_EQ(device->getParent(), window.get());
    ASSERT_NE(device->get_View(), nullptr);
    ASSERT_NE(device->get_ViewR(), nullptr);
    // One projection for both eyes, published as the window's "eye".
    auto* eye = dynamic_cast<LM3D_EyeProj*>(window->getVar("eye").get());
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->get_EyeProject(), device->get_View()->get_EyeProject());
    EXPECT_EQ(device->get_ViewR()->get_EyeProject(), device->get_View()->get_EyeProject());
    // 0.5235988 is pi / 6 rounded to seven digits, hence a tolerance here where near and far are
    // compared as plain floats.
    EXPECT_NEAR(eye->get_Fov(), 0.5235988f, 1e-6f);
    EXPECT_FLOAT_EQ(eye->get_Near(), 1.0f);
    EXPECT_FLOAT_EQ(eye->get_Far(), 600.0f);
    EXPECT_EQ(device->get_BackBufferWidth(), 640);
    EXPECT_EQ(device->get_BackBufferHeight(), 480);
    // A failed start reports itself through a message box, so an empty list means that the start
    // raised no complaint.
    EXPECT_TRUE(boxes.empty());

    // A second object, and a camera made in the window, find the device.
    LM3D_Device* made = device;
    LM3D_Device::INITD3D(first.get());
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    // The parent is set before OnCreat so that the camera already belongs to the window when it is
    // created and can find that window's device.
    camera->setParent(window.get(), nullptr);
    camera->OnCreat();
    EXPECT_EQ(LM3D_Device::GetLM3DDevice(), made);
    EXPECT_EQ(window->getD3D(), made);
    camera->del();
}

TEST_F(DeviceObject, EachPaintPresentsTheFramePaintedBefore)
{
    Open();
    ASSERT_NE(d3d(), nullptr);
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        // Cleared before each paint, so the counts below are for one frame and not a running
        // total.
        ClearLog();
        Paint();
        // The first paint of the process has nothing to present; later ones
        // present before the frame's scene begins.
        EXPECT_EQ(Count(D3D9_CALL_PRESENT), frame == 0 ? 0 : 1);
        EXPECT_EQ(Count(D3D9_CALL_BEGIN_SCENE), 1);
        EXPECT_EQ(Count(D3D9_CALL_END_SCENE), 1);
        if (frame > 0)
        {
            // The present has to be the very first call of the frame, not merely one of them.
            // Frame 0 is left out because it has no present to lead with.
            EXPECT_EQ(log().front().kind, D3D9_CALL_PRESENT);
        }
        // One entry of 0: the 2D layer is painted once in the frame, without a sideways shift.
        EXPECT_EQ(UiOffsets(), std::vector<int>{0});
    }
}

TEST_F(DeviceObject, AResizedWindowRebuildsAtTheNextPaintAndAMinimisedOneDrawsNothing)
{
    Open();
    // This paint gets the first frame over with, so that what the log holds after clearing comes
    // from the resize and the paint that follows it.
    Paint();
    ClearLog();
    ResizeClient(500, 300);
    EXPECT_EQ(LastReset(), nullptr); // nothing until the next paint
    Paint();
    const D3D9NullCall* reset = LastReset();
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->params.BackBufferWidth, 500u);
    EXPECT_EQ(reset->params.BackBufferHeight, 300u);
    EXPECT_EQ(reset->params.BackBufferCount, 2u);
    EXPECT_EQ(device->get_BackBufferWidth(), 500);
    // The view's viewport and the projection's width must follow the back buffer as well; if
    // either kept 640, the scene would be drawn for the old size.
    EXPECT_EQ(device->get_View()->get_RenderView()->m_Viewport.Width, 500u);
    EXPECT_EQ(device->get_View()->get_EyeProject()->m_nWidth, 500u);
    EXPECT_EQ(Count(D3D9_CALL_BEGIN_SCENE), 1);

    ClearLog();
    ShowWindow(hwnd, SW_MINIMIZE);
    // Stops the test if the window did not really minimise, since the checks below would then say
    // nothing about that case.
    ASSERT_TRUE(IsIconic(hwnd));
    // The size changes while the window is minimised, so there is a rebuild waiting. The paint
    // must still leave it alone: no reset, no scene and no 2D layer.
    ResizeClient(400, 200);
    device->paint(&graphics); // the window's flip skips a minimised window itself
    EXPECT_EQ(LastReset(), nullptr);
    EXPECT_EQ(Count(D3D9_CALL_BEGIN_SCENE), 0);
    EXPECT_TRUE(UiOffsets().empty());
}

TEST_F(DeviceObject, ALostDeviceSkipsFramesUntilItCanBeReset)
{
    Open();
    Paint();
    // The device reports itself lost on both passes of the loop, so the second shows that a
    // skipped frame does not leave the device object believing it can draw again.
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d3d(), {D3DERR_DEVICELOST}));
    for (int frame = 0; frame < 2; ++frame)
    {
        ClearLog();
        Paint();
        EXPECT_EQ(Count(D3D9_CALL_BEGIN_SCENE), 0);
        EXPECT_TRUE(UiOffsets().empty());
    }
    // The first answer says that the device may now be reset and the next that it is usable, which
    // lets one paint go through recovery and drawing together.
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d3d(), {D3DERR_DEVICENOTRESET, D3D_OK}));
    ClearLog();
    Paint();
    // The engine resets the device; the view, whose back buffer went with
    // the loss, has the parameters applied again before it draws.
    EXPECT_GE(Count(D3D9_CALL_RESET), 1);
    EXPECT_EQ(Count(D3D9_CALL_BEGIN_SCENE), 1);
    EXPECT_EQ(UiOffsets(), std::vector<int>{0});
    ASSERT_NE(device->get_View()->get_RenderView(), nullptr);
    // The view's target was lost with the device, so it must exist again after the frame; a null
    // here would mean the view was not rebuilt.
    EXPECT_NE(device->get_View()->get_RenderView()->get_RenderTarget(), nullptr);
}

TEST_F(DeviceObject, FullScreenDropsTheFrameAndComesBack)
{
    Open();
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    // The caption must be there to begin with, or its absence in full screen would prove nothing.
    ASSERT_NE(style & WS_CAPTION, 0);
    ClearLog();
    // Setting this member applies itself: the reset is in the log without a call to ApplySet,
    // unlike the filtering and the present interval.
    ASSERT_TRUE(Set(device, "IsFullScreen", Long(1).get()));
    EXPECT_EQ(Get(device, "IsFullScreen").value()->to_long(), 1);
    const D3D9NullCall* reset = LastReset();
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->params.Windowed, FALSE);
    // 1024 by 768 is the size in force as long as FSize has not been called; the window's own 640
    // by 480 plays no part in full screen.
    EXPECT_EQ(reset->params.BackBufferWidth, 1024u);
    EXPECT_EQ(reset->params.BackBufferHeight, 768u);
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);

    ClearLog();
    ASSERT_TRUE(Set(device, "IsFullScreen", Long(0).get()));
    reset = LastReset();
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->params.Windowed, TRUE);
    // The whole style is compared, not just the caption bit, so every flag taken away for full
    // screen has to come back.
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE), style);

    // Another full-screen size takes effect at the next apply.
    EXPECT_EQ(Call(device, "FSize", {Long(800).get()}).isError(), true);
    ASSERT_TRUE(Call(device, "FSize", {Long(800).get(), Long(600).get()}).IsCall());
    ASSERT_TRUE(Set(device, "IsFullScreen", Long(1).get()));
    ASSERT_NE(LastReset(), nullptr);
    EXPECT_EQ(LastReset()->params.BackBufferWidth, 800u);
    EXPECT_EQ(LastReset()->params.BackBufferHeight, 600u);
    ASSERT_TRUE(Set(device, "IsFullScreen", Long(0).get()));
}

TEST_F(DeviceObject, FilteringAndVerticalSyncTakeEffectAtTheNextApply)
{
    Open();
    // Both settings are static members shared by the process and outlive this fixture's window, so
    // they are put back at the end for the tests that follow.
    const uint32_t savedLevel = LM3D_Device::AnisotropicLevel;
    const int32_t savedInterval = LM3D_Device::PresentInterval;
    // -1 means that no anisotropy was sent while the device started, so the value found after
    // ApplySet comes from the change made here.
    EXPECT_EQ(Sampler0(log(), D3DSAMP_MAXANISOTROPY), -1);
    ASSERT_TRUE(Set(device, "AnisotropicLevel", Long(4).get()));
    EXPECT_EQ(Get(device, "AnisotropicLevel").value()->to_long(), 4);
    EXPECT_EQ(LastReset(), nullptr); // not yet
    ASSERT_TRUE(Call(device, "ApplySet", {}).IsCall());
    EXPECT_EQ(Sampler0(log(), D3DSAMP_MINFILTER), static_cast<long>(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(Sampler0(log(), D3DSAMP_MAGFILTER), static_cast<long>(D3DTEXF_ANISOTROPIC));
    // The level does not reach the sampler as it was set: 4 is sent as 8, while the script member
    // still reads back 4.
    EXPECT_EQ(Sampler0(log(), D3DSAMP_MAXANISOTROPY), 8);

    struct Row
    {
        long interval;
        UINT want;
    };
    // 0 turns waiting off, and 1 and 3 both give the default interval, so a larger number is not
    // passed on as a count of refreshes.
    for (const Row& r : {Row{0, D3DPRESENT_INTERVAL_IMMEDIATE}, Row{1, D3DPRESENT_INTERVAL_DEFAULT},
                         Row{3, D3DPRESENT_INTERVAL_DEFAULT}})
    {
        ClearLog();
        ASSERT_TRUE(Set(device, "PresentInterval", Long(r.interval).get()));
        device->ApplySet();
        ASSERT_NE(LastReset(), nullptr);
        EXPECT_EQ(LastReset()->params.PresentationInterval, r.want) << r.interval;
    }
    LM3D_Device::AnisotropicLevel = savedLevel;
    LM3D_Device::PresentInterval = savedInterval;
}

TEST_F(DeviceObject, TexturePathsAndTheScriptSwitches)
{
    Open();
    k3d::_MgrTexture* textures = LM3D_Device::GetDevice()->GetMgrTexture();
    ASSERT_NE(textures, nullptr);
    // Slots 0 and 7 are the two ends of the accepted range. The calls with 8 and -1 fall just
    // outside it and must be refused without touching slot 7.
    textures->set_SearchPath(0, "tex/first");
    textures->set_SearchPath(7, "tex/last");

    EXPECT_TRUE(Call(device, "texturepath", {}).isError());
    EXPECT_TRUE(Call(device, "texturepath", {Long(8).get(), Text("elsewhere").get()}).isError());
    EXPECT_TRUE(Call(device, "texturepath", {Long(-1).get()}).isError());
    EXPECT_EQ(std::string(static_cast<const char*>(textures->get_SearchPath(7))), "tex/last");
    script::CFUNRESULT first = Call(device, "texturepath", {Long(0).get()});
    ASSERT_TRUE(first.hasValue());
    EXPECT_EQ(std::string(first.value()->to_string()), "tex/first");
    // With two arguments the call stores the path and answers what was stored. That is the
    // fixed-up form of the path, so the expected text is made with the same helper instead of
    // being written out.
    script::CFUNRESULT changed = Call(device, "texturepath", {Long(7).get(), Text("tex/new").get()});
    ASSERT_TRUE(changed.hasValue());
    EXPECT_EQ(std::string(changed.value()->to_string()),
              std::string(static_cast<const char*>(_qfxFileFixupPathKeepCase("tex/new"))));

    // Switches of the engine's configuration and of the plug-in.
    K3DCoreConfig* config = getK3DCoreConfig();
    // A copy of the whole configuration, put back below, because the engine's settings are shared
    // and would carry over into other tests.
    const K3DCoreConfig saved = *config;
    ASSERT_TRUE(Set(device, "dbgShowParticle", Long(0).get()));
    EXPECT_FALSE(config->dbgShowParticle);
    EXPECT_EQ(Get(device, "dbgShowParticle").value()->to_long(), 0);
    // Any nonzero number has to count as on; 5 must not be lost in the conversion to a switch.
    // SaveUITex below likewise turns 2 into 1.
    ASSERT_TRUE(Set(device, "dbgShowParticle", Long(5).get()));
    EXPECT_TRUE(config->dbgShowParticle);
    *config = saved;
    ASSERT_TRUE(Set(device, "SaveUITex", Long(2).get()));
    EXPECT_EQ(LM3D_Device::SaveUITex, 1);
    ASSERT_TRUE(Set(device, "SaveUITex", Long(0).get()));
    EXPECT_EQ(LM3D_Device::SaveUITex, 0);
    ASSERT_TRUE(Set(device, "AlarmTm", Long(3).get()));

    // The fog's defaults reach the device at once and stay in the profile.
    ClearLog();
    ASSERT_TRUE(Set(device, "FogEnd", script::VREF(new script::DoubleObject(250.0)).get()));
    EXPECT_DOUBLE_EQ(Get(device, "FogEnd").value()->to_double(), 250.0);
    bool sent = false;
    // Render states travel as 32-bit integers, so the fog's end arrives as the bit pattern of a
    // float. memcpy turns it back without a numeric conversion, and 250 is exact as a float, so
    // plain equality is enough.
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == D3DRS_FOGEND)
        {
            float v;
            std::memcpy(&v, &c.value, sizeof v);
            sent = v == 250.0f;
        }
    EXPECT_TRUE(sent);

    // Texture values come from the factory; the GIF factory is refused.
    script::CFUNRESULT factory = Get(device, "Texture");
    ASSERT_TRUE(factory.hasValue());
    EXPECT_EQ(factory.value(), LM3D_Texture::Factory());
    EXPECT_TRUE(Get(device, "GifTexture").isError());
    EXPECT_EQ(Get(device, "View").value(), device->get_View());
}

TEST_F(DeviceObject, ParticleCoverageBar)
{
    Open();
    device->setSize(800, 600);
    // The counter is in pixels: ten times the 800 by 600 set above. Divided by that area it gives
    // a coverage of 10, shown as the number and a bar of five stars.
    LM3D_Device::GetDevice()->m_fParticleOcc = 10.0f * 800 * 600;
    script::CFUNRESULT bar = Get(device, "perfPartOcc");
    ASSERT_TRUE(bar.hasValue());
    EXPECT_EQ(std::string(bar.value()->to_string()), "10  *****");
}

TEST_F(DeviceObject, TheDebugTextHoldsTheFramesCounters)
{
    Open();
    k3d::_Device* engine = LM3D_Device::GetDevice();
    // The counters are planted by hand, without a paint, so the text must show exactly 7 and 1234.
    engine->m_dwDrawCalls = 7;
    engine->m_dwPrimitives = 1234;
    Window::setSystemDebugMsg("fps 60");
    device->update();
    const std::string text = window->getSystemDebugMsg(0);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // numbers after the texture, model and memory labels depend on the process, so only those
    // labels are looked for.
    EXPECT_EQ(text.rfind("fps 60\nDrawPrimitive : 7\nPolyNumber : 1234\nTexture : ", 0), 0u) << text;
    EXPECT_NE(text.find("\nModel : "), std::string::npos);
    EXPECT_NE(text.find("\nMemory : "), std::string::npos);
    EXPECT_LT(text.size(), kLM3DDebugTextSize);

    // Nothing is added to an empty message.
    Window::setSystemDebugMsg("");
    device->update();
    EXPECT_EQ(std::string(window->getSystemDebugMsg(0)), "");
}

TEST_F(DeviceObject, StereoPaintsTheSecondViewWithTheSecondEye)
{
    struct Row
    {
        int type;
        std::vector<int> offsets; // of the 2D layer, per view painted
        int clears;
    };
    // Kind 2 paints both eyes over one clear; kind 3 only the main view.
    const Row rows[] = {{2, {0, 0}, 1}, {3, {-3}, 1}, {0, {0}, 1}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.type);
        // The stereo kind is given when the window is opened, so each row needs a window and
        // device of its own, and the loop tears them down by hand. The framework calls TearDown
        // once more after the body, so it has to stand being called twice.
        Open(640, 480, r.type, 6.5f);
        Paint();
        ClearLog();
        Paint();
        // One entry for each view painted. Kind 2 gives two without a shift, kind 3 gives a single
        // one moved by -3, and kind 0 is the ordinary frame.
        EXPECT_EQ(UiOffsets(), r.offsets);
        EXPECT_EQ(Count(D3D9_CALL_CLEAR), r.clears);
        EXPECT_EQ(LM3D_Device::GetDevice()->m_dwSurroundMode, r.type == 2 ? 2u : 0u);
        TearDown();
    }
}

TEST_F(DeviceObject, TheSaveScreenEventSavesTheBackBufferOfItsWindow)
{
    Open();
    // The process id in the folder's name keeps test processes running at the same time out of
    // each other's files.
    const fs::path folder = fs::temp_directory_path() / ("lm3d_save_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "shot.bmp").string();
    Paint();

    // A sender of another window is not this device's.
    script::VREFT<Window> other(new Window());
    script::VREFT<Item> stranger(new Item());
    stranger->setParent(other.get(), nullptr);
    Event away(LM3D_MSG_SAVESCREEN, 0, 0, stranger.get());
    // The event carries the path as a bare pointer in an integer field, so the string must stay
    // alive and unchanged until OnEvent returns.
    away.x = reinterpret_cast<intptr_t>(path.c_str());
    EXPECT_FALSE(device->OnEvent(away.message, &away));
    EXPECT_FALSE(fs::exists(path));

    Event save(LM3D_MSG_SAVESCREEN, 0, 0, first.get());
    save.x = reinterpret_cast<intptr_t>(path.c_str());
    EXPECT_TRUE(device->OnEvent(save.message, &save));
    ASSERT_TRUE(fs::exists(path));
    // 54 bytes are the two headers of a plain bitmap file, so anything larger holds pixels too.
    EXPECT_GT(fs::file_size(path), 54u);

    // The property editor edits the engine device.
    Event edit(Event::EVENT_PROPERTY_EDIT, 0, 0, first.get());
    EXPECT_TRUE(device->OnEvent(edit.message, &edit));
    // The event is also the way back: the handler leaves the engine device's address in lParam for
    // the sender to pick up.
    EXPECT_EQ(edit.lParam, reinterpret_cast<intptr_t>(LM3D_Device::GetDevice()));

    stranger->del();
    other->del();
    fs::remove_all(folder);
}

TEST_F(DeviceObject, AFailedStartShowsItsTextAndLeavesNoDevice)
{
    struct Row
    {
        D3D9_NULL_FAULT fault;
        int text;
    };
    for (const Row& r : {Row{D3D9_NULL_FAULT_CREATE_DEVICE, 8}, Row{D3D9_NULL_FAULT_CREATE_DIRECT3D, 6}})
    {
        SCOPED_TRACE(r.text);
        // The last argument keeps Open from starting the device, because the fault has to be in
        // place before INITD3D runs.
        Open(640, 480, -1, 0, false);
        D3D9NullInjectFault(r.fault, -1);
        LM3D_Device::INITD3D(first.get());
        device = LM3D_Device::GetLM3DDevice();
        // The script-side object exists even after a failed start; only the engine device and the
        // Direct3D device behind it are null. Callers therefore have to test those and not this
        // pointer.
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(LM3D_Device::GetDevice(), nullptr);
        EXPECT_EQ(LM3D_Device::GetD3DDevice(), nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Lumo3DStrings().GetStringRes(r.text));
        EXPECT_EQ(boxes[0].caption, Lumo3DStrings().GetStringRes(7));
        // Two missing texts would compare equal above, so the text must also be shown to contain
        // something.
        EXPECT_FALSE(boxes[0].text.empty());
        // Frames and settings without a device do nothing.
        Paint();
        device->update();
        device->ApplySet();
        EXPECT_TRUE(UiOffsets().empty());
        EXPECT_EQ(device->SaveTargetToFile("never.bmp"), 0);
        EXPECT_FALSE(fs::exists("never.bmp"));
        D3D9NullReset();
        // Emptied so that the next row's check for exactly one box does not count this row's.
        boxes.clear();
        TearDown();
    }
}
