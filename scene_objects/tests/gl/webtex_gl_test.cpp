// The web texture with the real web engine on the OpenGL device, headless:
// a local page of coloured boxes and text rendered into the texture, the
// texture drawn on a quad of the 3D device's frame and captured (PNG under
// ORVANE_FRAME_DIR); a click on the quad reaching the page, whose box
// changes colour in the next frame; JavaScript computed by the page; the
// page's AppCall reaching its item. The UI performance test drawing its
// rectangles in every mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "enginelsan.h"
#include "engineview.h"
#include "flatbind.h"
#include "frameshot.h"
#include "k3ddevice.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dnames.h"
#include "lm3dwebtexture.h"
#include "scriptvalue.h"
#include "uiperftest.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"
#include "xevent.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr auto kPatience = std::chrono::seconds(90);

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

// Red and blue boxes side by side over a white band with black text; a
// click on the red box turns it green; the page calls into the game when it
// has loaded.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><style>
html, body { margin: 0; padding: 0; width: 256px; height: 192px; overflow: hidden; background: #ffffff; }
#a { position: absolute; left: 0; top: 0; width: 128px; height: 96px; background: #ff0000; }
#b { position: absolute; left: 128px; top: 0; width: 128px; height: 96px; background: #0000ff; }
#t { position: absolute; left: 8px; top: 120px; font: bold 40px sans-serif; color: #000000; }
</style></head><body>
<div id="a" onclick="this.style.background='#00ff00'"></div><div id="b"></div><div id="t">ORVANE</div>
<script>window.addEventListener('load', function () { AppCall('Loaded', 3, 'x'); });</script>
</body></html>
)";

// Takes the page's calls.
class Receiver : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::idOf("Loaded"))
            return Item::script_callfunc(id, args, extra);
        std::string line;
        for (int i = 0; i < args.size(); ++i)
            line += (i ? "," : "") + std::string(args[i] ? args[i]->to_string() : "null");
        calls.push_back(line);
        return script::CFUNRESULT(1L);
    }
    std::vector<std::string> calls;
};

class WebTextureOnOpenGL : public testing::Test
{
protected:
    void SetUp() override
    {
        engine = web::LoadEngine();
        if (!engine || !LM3D_UseWebEngine())
            GTEST_SKIP() << "no web engine here";
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3d_gl_webtex";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_gl_webtex", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        window->setBgcolor(0x000000);
        camera = new LM3D_Camera();
        camera->setParent(window.get(), nullptr);
        camera->OnCreat();
        ASSERT_NE(LM3D_Device::GetD3DDevice(), nullptr);

        folder = fs::temp_directory_path() / ("lm3d_webtex_" + std::to_string(getpid()));
        fs::create_directories(folder);
        page = (folder / "boxes.htm").string();
        std::ofstream(page) << kPage;
    }
    void TearDown() override
    {
        if (texture)
            texture->del();
        if (receiver)
            receiver->del();
        if (camera)
            camera->del();
        if (Item* d = window ? window->getD3D() : nullptr)
            d->del();
        if (window)
            window->del();
        texture = nullptr;
        receiver = nullptr;
        camera = nullptr;
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        if (engine)
        {
            platform_win::SetMessageBoxHook(m_oldBox);
            D3D9SetBackend(m_oldBackend);
            LM3D_UseNullHtmlViews();
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Frames of the item (its update does the core's work) until done;
    // false at the deadline.
    bool UpdateUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        unsigned long tick = 0;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            texture->OnUpdate(tick++);
            engine->Pump(20);
        }
        return true;
    }

    // The texture's pixel (x, y) as the device holds it.
    uint32_t TexturePixel(int x, int y)
    {
        auto* d3d = static_cast<IDirect3DTexture9*>(texture->GetTexture()->GetD3DTexture());
        D3DLOCKED_RECT locked{};
        if (!d3d || FAILED(d3d->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        uint32_t p = 0;
        std::memcpy(&p, static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + size_t(x) * 4, 4);
        d3d->UnlockRect(0);
        return p;
    }

    // A frame of the device with the texture on a quad over the whole back
    // buffer, one texel a pixel; captured and written as PNG.
    Frame DrawQuad(const char* name)
    {
        window->flip(nullptr);
        k3d::_Device* device = LM3D_Device::GetDevice();
        IDirect3DDevice9* d3d = device->GetD3DDevice();
        struct V
        {
            float x, y, z, rhw, u, v;
        };
        // Pixel centres on texel centres, as Direct3D 9 places them.
        const float l = -0.5f, t = -0.5f, r = kWidth - 0.5f, b = kHeight - 0.5f;
        const V quad[4] = {{l, t, 0, 1, 0, 0}, {r, t, 0, 1, 1, 0}, {r, b, 0, 1, 1, 1}, {l, b, 0, 1, 0, 1}};
        const uint32_t indices[6] = {0, 1, 3, 3, 1, 2};
        d3d->BeginScene();
        device->set_VertexShader(nullptr);
        device->set_PixelShader(nullptr);
        device->set_Texture(0, texture->GetTexture());
        device->set_FVF(0x104);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 0, 4, quad, sizeof(V), indices, D3DFMT_INDEX32);
        d3d->EndScene();
        d3d->Present(nullptr, nullptr, nullptr, nullptr);
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureFrame(d3d, &frame), D3D_OK);
        EXPECT_TRUE(WriteFramePNG(frame, FramePath(name)));
        return frame;
    }

    web::Engine* engine = nullptr;
    script::VREFT<Window> window;
    script::VREFT<LM3D_Camera> camera;
    script::VREFT<LM3D_WebTexture> texture;
    script::VREFT<Receiver> receiver;
    HWND hwnd = nullptr;
    fs::path folder;
    std::string page;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace

TEST_F(WebTextureOnOpenGL, ALocalPageLandsOnAQuadTakesAClickAndAnswersScripts)
{
    texture = new LM3D_WebTexture();
    texture->setParent(window.get(), nullptr);
    texture->setSize(kWidth, kHeight);
    receiver = new Receiver();
    receiver->setParent(window.get(), nullptr);
    texture->set_CallbackTarget(receiver.get());
    texture->OnCreat();
    ASSERT_NE(texture->get_WebView(), nullptr);
    // The first frame's resize asks for the stored address: none yet.
    texture->OnUpdate(0);
    texture->LoadURL(page.c_str());

    // Painted once loaded: the red box's pixel in the texture.
    ASSERT_TRUE(UpdateUntil([&] { return Near(TexturePixel(64, 48), 0xFF0000, 8) && !receiver->calls.empty(); }))
        << std::hex << TexturePixel(64, 48);
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"3,x"});
    // Opaque in the texture whatever the page's alpha.
    EXPECT_EQ(TexturePixel(64, 48) >> 24, 0xFFu);

    const Frame first = DrawQuad("lm3d_webtex_page");
    EXPECT_TRUE(Near(first.Rgb(64, 48), 0xFF0000, 8)) << std::hex << first.Rgb(64, 48);
    EXPECT_TRUE(Near(first.Rgb(192, 48), 0x0000FF, 8)) << std::hex << first.Rgb(192, 48);
    EXPECT_TRUE(Near(first.Rgb(250, 185), 0xFFFFFF, 8)) << std::hex << first.Rgb(250, 185);
    int ink = 0;
    for (int y = 110; y < 180; ++y)
        for (int x = 0; x < kWidth; ++x)
            ink += Near(first.Rgb(x, y), 0x000000, 40);
    EXPECT_GT(ink, 100) << "no text under the boxes";

    // A click on the quad where the red box is: the page's own handler
    // turns it green, seen in the next frame.
    MouseEvent e(0, 64, 48);
    texture->OnMouseMove(&e, 64, 48);
    texture->OnMouseDownL(&e, 64, 48);
    texture->OnMouseUpL(&e, 64, 48);
    ASSERT_TRUE(UpdateUntil([&] { return Near(TexturePixel(64, 48), 0x00FF00, 8); }))
        << std::hex << TexturePixel(64, 48);
    const Frame clicked = DrawQuad("lm3d_webtex_clicked");
    EXPECT_TRUE(Near(clicked.Rgb(64, 48), 0x00FF00, 8)) << std::hex << clicked.Rgb(64, 48);
    EXPECT_TRUE(Near(clicked.Rgb(192, 48), 0x0000FF, 8));

    // A value the page computes, as a script gets it.
    VREF js(new script::StringObject("document.getElementById('a').offsetWidth * 3 + 0.5"));
    script::ScriptObject* arg = js.get();
    script::CFUNRESULT r = texture->script_callfunc(lm3dname::RunJS, script::Argument(&arg, 1), nullptr);
    ASSERT_TRUE(r.hasValue());
    EXPECT_DOUBLE_EQ(r.value()->to_double(), 384.5);
    VREF title(new script::StringObject("document.getElementById('t').textContent"));
    arg = title.get();
    r = texture->script_callfunc(lm3dname::RunJS, script::Argument(&arg, 1), nullptr);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(std::string(r.value()->to_string()), "ORVANE");
}

namespace
{
// A solid texture of the engine device.
REF<k3d::_Texture> SolidTexture(uint32_t argb)
{
    REF<k3d::_Texture> t(new k3d::_Texture(LM3D_Device::GetDevice()));
    if (FAILED(t->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)))
        return nullptr;
    auto* d3d = static_cast<IDirect3DTexture9*>(t->GetD3DTexture());
    D3DLOCKED_RECT locked{};
    if (!d3d || FAILED(d3d->LockRect(0, &locked, nullptr, 0)))
        return nullptr;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch))[x] = argb;
    d3d->UnlockRect(0);
    return t;
}

class UIPerfOnOpenGL : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3d_gl_uiperf";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_gl_uiperf", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        window->setBgcolor(0x000000);
    }
    void TearDown() override
    {
        if (Item* d = window ? window->getD3D() : nullptr)
            d->del();
        if (window)
            window->del();
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        D3D9SetBackend(m_oldBackend);
    }
    script::VREFT<Window> window;
    HWND hwnd = nullptr;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
};
} // namespace

TEST_F(UIPerfOnOpenGL, EveryModeDrawsItsRectanglesWithTheirTextures)
{
    struct Case
    {
        const char* name;
        const char* settings;
    };
    const Case cases[] = {
        {"buffers", ""},
        {"memory", "DrawUp(1);"},
        {"refill", "UpdateVB(1);"},
        {"merged", "merge(1);"},
        {"merged_memory", "merge(1); DrawUp(1);"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        script::VREFT<UIPerfTest> p(new UIPerfTest());
        p->setParent(window.get(), nullptr);
        p->scripttxt((std::string("rectnum(3); rectsize(40, 30); CrossTex(1); ") + c.settings).c_str(), "uiperf.gml");
        // Makes the window's 3D device.
        p->OnCreat();
        p->OnCreated();
        ASSERT_NE(LM3D_Device::GetD3DDevice(), nullptr);
        REF<k3d::_Texture> red = SolidTexture(0xFFFF0000u), green = SolidTexture(0xFF00FF00u);
        ASSERT_TRUE(red && green);
        p->set_Texture(0, red.get());
        p->set_Texture(1, green.get());
        window->flip(nullptr);
        IDirect3DDevice9* d3d = LM3D_Device::GetD3DDevice();
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        d3d->BeginScene();
        p->paint(nullptr);
        d3d->EndScene();
        d3d->Present(nullptr, nullptr, nullptr, nullptr);
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        ASSERT_EQ(CaptureFrame(d3d, &frame), D3D_OK);
        EXPECT_TRUE(WriteFramePNG(frame, FramePath(std::string("lm3d_uiperf_") + c.name)));
        // Rectangles at x 0, 42 and 84 (40 wide, two apart), one row; the
        // merged modes take the first texture for all.
        const bool merged = std::string(c.settings).find("merge") != std::string::npos;
        EXPECT_TRUE(Near(frame.Rgb(20, 15), 0xFF0000, 8)) << std::hex << frame.Rgb(20, 15);
        EXPECT_TRUE(Near(frame.Rgb(62, 15), merged ? 0xFF0000 : 0x00FF00, 8)) << std::hex << frame.Rgb(62, 15);
        EXPECT_TRUE(Near(frame.Rgb(104, 15), 0xFF0000, 8)) << std::hex << frame.Rgb(104, 15);
        EXPECT_TRUE(Near(frame.Rgb(41, 15), 0x000000, 8)) << std::hex << frame.Rgb(41, 15);
        EXPECT_TRUE(Near(frame.Rgb(20, 31), 0x000000, 8)) << std::hex << frame.Rgb(20, 31);
        EXPECT_TRUE(Near(frame.Rgb(140, 15), 0x000000, 8)) << std::hex << frame.Rgb(140, 15);
        p->del();
    }
}
