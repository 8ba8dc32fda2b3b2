// Binding the engine to a driver: a host's driver, the built-in device on
// the null back-end with the UI effect read from the program's folder,
// device failures, frame output and the clear colour; and the program-folder
// routine.
#include <filesystem>

#include "UIRImp.h"
#include "codepage.h"
#include "d3d9layer.h"
#include "engine_fixture.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace
{
HWND TestWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x5E58));
}

class Binding : public Engine
{
protected:
    Binding()
    {
        D3D9NullReset();
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_NULL);
        m_oldQuery = platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(TestWindow(), 64, 48));
        m_oldFolder = flatrender_ok::ProgramFolder();
    }
    ~Binding() override
    {
        flatrender_ok::SetProgramFolder(m_oldFolder);
        platform_d3d9::SetWindowQuery(m_oldQuery);
        D3D9SetBackend(m_oldBackend);
        D3D9NullReset();
    }
    int bind(HWND window = TestWindow(), UIRenderor* driver = nullptr)
    {
        testing::internal::CaptureStdout();
        const int result = g.regRenderorDriver(window, driver);
        trace = testing::internal::GetCapturedStdout();
        return result;
    }
    // The effect the program's folder holds, as the build put it there.
    static std::string effectText()
    {
        return xleaftest::readFile(
            (fs::read_symlink("/proc/self/exe").parent_path() / "fxv2" / "UIRender.fx").string());
    }

    std::string trace;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_d3d9::WindowQuery m_oldQuery;
    std::string m_oldFolder;
};

size_t count(const std::vector<D3D9NullCall>* log, D3D9_NULL_CALL kind)
{
    size_t n = 0;
    for (const D3D9NullCall& c : *log)
        n += c.kind == kind;
    return n;
}
} // namespace

TEST_F(Binding, AHostsDriverIsKeptAndDrawnThrough)
{
    UIR_Device* device = flatrender_ok::BuiltinDevice();
    const int live = D3D9NullLiveObjects();
    EXPECT_EQ(bind(TestWindow(), &driver), 1);
    EXPECT_EQ(g.driver(), &driver);
    EXPECT_EQ(g.window(), TestWindow());
    EXPECT_EQ(flatrender_ok::BuiltinDevice(), device); // no device made
    EXPECT_EQ(D3D9NullLiveObjects(), live);
    EXPECT_NE(trace.find("regRenderorDriver:hWnd=" + std::to_string(0x5E58) + " r="), std::string::npos)
        << trace;

    g.fillRect(0, 0, 10, 10, 0xFF0000);
    g.drawLine(0, 0, 10, 0, 0x00FF00);
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.renderToScreen(0), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(driver.only({"RenderData", "Present"}),
              (std::vector<std::string>{"RenderData 0 2", "Present"}));
    EXPECT_EQ(stats().drawCalls, 1);
}

TEST_F(Binding, WithoutADriverTheBuiltInDeviceIsMadeWithTheProgramsEffect)
{
    EXPECT_EQ(bind(), 2);
    ASSERT_NE(flatrender_ok::BuiltinDevice(), nullptr);
    EXPECT_EQ(g.driver(), flatrender_ok::BuiltinDriver());
    EXPECT_EQ(flatrender_ok::BuiltinDriver()->device(), flatrender_ok::BuiltinDevice());
    EXPECT_EQ(flatrender_ok::BuiltinDevice()->window(), TestWindow());
    EXPECT_NE(flatrender_ok::BuiltinDevice()->effect(), nullptr);
    EXPECT_TRUE(asserts().empty());
    const std::string path = flatrender_ok::ProgramFolder() + "fxv2\\UIRender.fx";
    EXPECT_NE(trace.find(codepage::GbkToUtf8("shader路径:[") + path + "] "), std::string::npos) << trace;
    const auto* log = D3D9NullLog(flatrender_ok::BuiltinDevice()->GetDevice());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(count(log, D3D9_CALL_EFFECT_CREATE), 1u);

    // A frame goes out on the device.
    D3D9NullClearLog(flatrender_ok::BuiltinDevice()->GetDevice());
    g.fillRect(0, 0, 10, 10, 0xFF0000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.renderToScreen(0), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(log, D3D9_CALL_DRAW_UP), 1u);
    EXPECT_EQ(count(log, D3D9_CALL_PRESENT), 1u);

    // Binding again makes the device again on the same objects.
    UIR_Device* device = flatrender_ok::BuiltinDevice();
    EXPECT_EQ(bind(), 2);
    EXPECT_EQ(flatrender_ok::BuiltinDevice(), device);
}

// An image object a host fills itself (a web page's frames): from the
// built-in driver, drawn as an image, queued as one.
TEST_F(Binding, ImageObjectsComeFromTheBuiltInDriverAndDrawAsImages)
{
    EXPECT_EQ(g.createImageObject(32, 16), nullptr); // no driver yet
    ASSERT_EQ(bind(), 2);
    UITexture* image = g.createImageObject(32, 16);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 32);
    EXPECT_EQ(image->GetHeight(), 16);
    EXPECT_TRUE(image->IsART());
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(image->Lock(nullptr, &bits, &pitch), D3D_OK);
    ASSERT_NE(bits, nullptr);
    EXPECT_GE(pitch, 32 * 4);
    static_cast<uint32_t*>(bits)[0] = 0xFF00FF00u;
    EXPECT_EQ(image->Unlock(), D3D_OK);
    g.drawImageObject(image, 0, 0, 32, 16, 0, 0, 32, 16, nullptr);
    ASSERT_EQ(queued(), 1u);
    EXPECT_EQ(at(0).kind, 10);
    EXPECT_EQ(at(0).texture, image);
    for (int bad : {0, -1})
        EXPECT_EQ(g.createImageObject(bad, 16), nullptr);
    delete image;
    // The driver's own textures stay atlas pages: never drawn as images.
    UITexture* page = flatrender_ok::BuiltinDriver()->CreateUITexture(8, 8);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsART());
    delete page;
}

TEST_F(Binding, TheEffectIsFoundUnderAFolderWrittenWithCapitals)
{
    xleaftest::writeFile(dir / "Game Bin/FXV2/UIRender.FX", effectText());
    const std::string folder = flatrender_ok::ProgramFolderOf((dir / "Game Bin\\Lumo.EXE").c_str());
    // The whole path in small letters, the temporary folder's part too; the
    // file library still finds every component on disk.
    std::string lower = dir / "game bin/";
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(folder, lower);
    flatrender_ok::SetProgramFolder(folder);
    EXPECT_EQ(bind(), 2);
    EXPECT_TRUE(asserts().empty());
    EXPECT_NE(flatrender_ok::BuiltinDevice()->effect(), nullptr);
    EXPECT_NE(trace.find(codepage::GbkToUtf8("shader路径:[") + lower + "fxv2\\UIRender.fx] "),
              std::string::npos)
        << trace;
}

TEST_F(Binding, AMissingOrEmptyEffectIsReportedAndTheDriverStillBound)
{
    for (bool empty : {false, true})
    {
        SCOPED_TRACE(empty ? "empty" : "missing");
        const std::string folder = dir / (empty ? "empty/" : "missing/");
        if (empty)
            xleaftest::writeFile(folder + "fxv2/UIRender.fx", "");
        flatrender_ok::SetProgramFolder(folder);
        asserts();
        EXPECT_EQ(bind(), 2);
        EXPECT_EQ(asserts(), std::vector<std::string>{"ptr"});
        EXPECT_EQ(g.driver(), flatrender_ok::BuiltinDriver());
        EXPECT_EQ(flatrender_ok::BuiltinDevice()->effect(), nullptr);
    }
}

TEST_F(Binding, DeviceFailuresLeaveNoDriverAndNothingDrawn)
{
    struct Case
    {
        D3D9_NULL_FAULT fault;
        int result;
    };
    const Case cases[] = {
        {D3D9_NULL_FAULT_CREATE_DIRECT3D, -1},
        {D3D9_NULL_FAULT_DEVICE_CAPS, -2},
        {D3D9_NULL_FAULT_CREATE_DEVICE, -2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fault);
        D3D9NullReset();
        driver.log.clear();
        bind(TestWindow(), &driver);
        D3D9NullInjectFault(c.fault, 1);
        EXPECT_EQ(bind(), c.result);
        EXPECT_EQ(g.driver(), nullptr);
        g.resetState();
        g.fillRect(0, 0, 4, 4, 0xFF);
        EXPECT_EQ(g.renderToScreen(0), 1);
        EXPECT_TRUE(driver.log.empty());
        EXPECT_EQ(queued(), 1u); // still queued: nothing took it
    }
    // A window the device cannot size fails as well.
    D3D9NullReset();
    EXPECT_EQ(bind(reinterpret_cast<HWND>(uintptr_t(0x77))), -2);
}

TEST_F(Binding, WithoutADriverRenderToScreenDrawsNothing)
{
    g.fillRect(0, 0, 4, 4, 0xFF);
    DrawStats before = stats();
    EXPECT_EQ(g.renderToScreen(0), 1);
    DrawStats after = stats();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(queued(), 1u);
}

TEST_F(Binding, TheClearColourReachesTheDriverOnlyOnceBound)
{
    g.setClearColor(0xFF203040);
    EXPECT_EQ(g.getClearColor(), 0xFF203040u);
    bind(TestWindow(), &driver);
    EXPECT_TRUE(driver.only({"SetClearColor"}).empty());
    g.setClearColor(0xFF506070);
    EXPECT_EQ(driver.only({"SetClearColor"}), std::vector<std::string>{"SetClearColor FF506070"});
    g.resetState();
    EXPECT_EQ(g.getClearColor(), 0u);
    EXPECT_EQ(driver.only({"SetClearColor"}).size(), 1u);

    // The built-in driver hands it to its device, which clears with it.
    ASSERT_EQ(bind(), 2);
    g.setClearColor(0xFF010203);
    EXPECT_EQ(flatrender_ok::BuiltinDevice()->clearColor(), 0xFF010203u);
}

// A second top-level window (a dialog's) drawn through the same engine: its
// frames are presented to it, the frame's top left at its own size (at most
// the back buffer's); the bound window's frames go on as before, and each
// change of window draws the next frame afresh even when its quads are the
// same.
TEST_F(Binding, FramesOfAnotherTopLevelWindowArePresentedThereAtItsSize)
{
    const HWND dialog = reinterpret_cast<HWND>(uintptr_t(0x5E59));
    const HWND large = reinterpret_cast<HWND>(uintptr_t(0x5E5A));
    platform_d3d9::WindowQuery old = platform_d3d9::SetWindowQuery(
        [dialog, large](HWND hwnd, platform_d3d9::WindowInfo* info)
        {
            const int w = hwnd == TestWindow() ? 64 : hwnd == dialog ? 40 : hwnd == large ? 100 : 0;
            if (!w)
                return false;
            info->clientWidth = w;
            info->clientHeight = w * 3 / 4;
            return true;
        });
    ASSERT_EQ(bind(), 2);
    IDirect3DDevice9* device = flatrender_ok::BuiltinDevice()->GetDevice();
    const auto* log = D3D9NullLog(device);
    ASSERT_NE(log, nullptr);
    auto frame = [&](HWND window)
    {
        D3D9NullClearLog(device);
        g.presentTo(window);
        g.resetState();
        g.fillRect(0, 0, 10, 10, 0xFF0000);
        testing::internal::CaptureStdout();
        g.renderToScreen(0);
        testing::internal::GetCapturedStdout();
        std::vector<D3D9NullCall> presents;
        for (const D3D9NullCall& c : *log)
            if (c.kind == D3D9_CALL_PRESENT)
                presents.push_back(c);
        return presents;
    };
    struct Case
    {
        HWND window;
        HWND presentedTo;
        bool rect;
        LONG w, h;
    } cases[] = {
        {TestWindow(), TestWindow(), false, 0, 0}, // as ever: the device's window, the whole frame
        {dialog, dialog, true, 40, 30},
        {large, large, true, 64, 48}, // no more than the back buffer
        {nullptr, TestWindow(), false, 0, 0},
        {dialog, dialog, true, 40, 30},
        {TestWindow(), TestWindow(), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        const std::vector<D3D9NullCall> presents = frame(c.window);
        ASSERT_EQ(presents.size(), 1u) << "window " << c.window;
        EXPECT_EQ(presents[0].window, c.presentedTo);
        EXPECT_EQ(presents[0].hasSourceRect, c.rect);
        EXPECT_EQ(presents[0].hasDestRect, c.rect);
        if (c.rect)
        {
            EXPECT_EQ(presents[0].sourceRect.right, c.w);
            EXPECT_EQ(presents[0].sourceRect.bottom, c.h);
            EXPECT_EQ(presents[0].destRect.right, c.w) << "never stretched";
            EXPECT_EQ(presents[0].destRect.bottom, c.h);
        }
    }
    // A window the layer does not know (gone) is shown nothing, and the
    // bound window is not drawn into in its place.
    EXPECT_TRUE(frame(reinterpret_cast<HWND>(uintptr_t(0x5E5B))).empty());
    EXPECT_EQ(frame(TestWindow()).size(), 1u);

    // A host's driver hears of each change once; binding again shows in the
    // bound window.
    bind(TestWindow(), &driver);
    g.presentTo(dialog);
    g.presentTo(dialog);
    g.presentTo(TestWindow());
    EXPECT_EQ(driver.only({"SetPresentWindow"}),
              (std::vector<std::string>{"SetPresentWindow " + std::to_string(uintptr_t(0x5E59)),
                                        "SetPresentWindow 0"}));
    g.presentTo(dialog);
    bind(TestWindow(), &driver);
    EXPECT_EQ(g.presentWindow(), nullptr);
    platform_d3d9::SetWindowQuery(old);
}

TEST(ProgramFolder, CapitalsAndBackslashesBecomeSmallLettersAndSlashes)
{
    struct Case
    {
        const char* path;
        std::string folder;
    };
    const Case cases[] = {
        {"C:\\Game\\Bin\\Lumo.exe", "c:/game/bin/"},
        {"/Opt/Game/lumo", "/opt/game/"},
        {"/opt/game/", "/opt/game/"},
        {"Lumo.EXE", "lumo.exe"},
        {"", ""},
        // A GBK character whose trail byte is '\\': neither changed nor a cut.
        {"D:\\\x95\x5C\\x.exe", "d:/\x95\x5C/"},
        {"D:\\Dir\x95\x5C", "d:/"},
        // A trail byte in the range of capitals stays as it is.
        {"X\\\x81\x41\\Y", "x/\x81\x41/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(flatrender_ok::ProgramFolderOf(c.path), c.folder);
    }
    EXPECT_EQ(flatrender_ok::ProgramFolderOf(nullptr), "");
    // At most 260 bytes of the path are taken.
    const std::string longPath = std::string(300, 'a') + "/x";
    EXPECT_EQ(flatrender_ok::ProgramFolderOf(longPath.c_str()), std::string(260, 'a'));
}
