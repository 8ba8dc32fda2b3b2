// The OpenGL device on an SDL2 window: frames presented to the window are
// what GetFrontBufferData reads, a texture filled on another thread among
// them. Needs an X display; ./test.sh runs it under
// Xvfb, and without a display it is skipped.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "d3d9layer.h"
#include "d3dx9math.h"
#include "frameshot.h"
#include "windebug.h"

namespace
{
// An arbitrary number used as a window handle. No call here dereferences it: the window queries
// below compare it and answer with an SDL window, so the tests need no native handle.
HWND TestWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x5D12));
}

// SDL_Quit unloads the GL driver; what Mesa keeps for the life of the
// process would then be unreachable and reported as leaked from unknown code.
// Mesa's libraries stay mapped instead, so it stays reachable.
void KeepMesaLoaded()
{
    // The walk visits the objects loaded at this moment, so it has to run while the driver is
    // still mapped, which means before SDL_Quit.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*)
        {
            // The main program is listed with an empty name, which matches none of the patterns
            // below.
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            // RTLD_NOLOAD loads nothing new; it only finds the library that is already mapped, and
            // RTLD_NODELETE then marks it to stay. The returned handle is dropped on purpose, as
            // nothing is ever closed through it.
            if (path.find("_mesa") != std::string::npos || path.find("/dri/") != std::string::npos ||
                path.find("libglapi") != std::string::npos || path.find("libgallium") != std::string::npos)
                dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            // Any other value would end the walk at this library and leave later ones unmarked.
            return 0;
        },
        nullptr);
}

// The layout has to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats and a 32-bit colour, 20
// bytes, with sizeof(Vertex) passed as the stride. Positions are already in pixels, so no matrix
// applies to them.
struct Vertex
{
    float x, y, z, rhw;
    uint32_t colour;
};

// An SDL2 window with OpenGL, 96 x 64, that TestWindow() stands for.
class SDLWindowDevice : public ::testing::Test
{
protected:
    // Each step relies on the one before: SDL, then the window, then the query that hands the
    // window out, then the backend. A skip or a failed assertion here leaves out the test body,
    // but TearDown still runs and has to cope with whatever was reached.
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "needs an X display (./test.sh starts Xvfb for it)";
        {
#if defined(__SANITIZE_ADDRESS__)
            // SDL_Init opens D-Bus, and libdbus drops a buffer of its own
            // there; what SDL_Init allocates is not ours to check.
            __lsan::ScopedDisabler notOurs;
#endif
            ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        }
        // Set only once SDL_Init has succeeded, so after a skip or a failed start TearDown leaves
        // the query, the backend and SDL alone.
        m_started = true;
        m_window = SDL_CreateWindow("d3d9 present", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 96, 64,
                                    SDL_WINDOW_OPENGL);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        // A local copy lets the lambda hold the window pointer by value instead of the fixture.
        SDL_Window* window = m_window;
        // This is how the device layer gets from a handle to an SDL window and its client size.
        // The former query is kept for TearDown, which also undoes any query a test puts in its
        // place.
        m_oldQuery = platform_d3d9::SetWindowQuery(
            [window](HWND hwnd, platform_d3d9::WindowInfo* info)
            {
                if (hwnd != TestWindow())
                    return false;
                SDL_GetWindowSize(window, &info->clientWidth, &info->clientHeight);
                info->sdlWindow = window;
                return true;
            });
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
    }
    void TearDown() override
    {
        // m_oldQuery and m_oldBackend were never filled in if SDL did not start, so there is
        // nothing to restore.
        if (!m_started)
            return;
        D3D9SetBackend(m_oldBackend);
        // The query goes back before the window is destroyed, because the installed one holds a
        // pointer to that window.
        platform_d3d9::SetWindowQuery(m_oldQuery);
        if (m_window)
            SDL_DestroyWindow(m_window);
        // Has to come before SDL_Quit, which unloads the driver this call looks for.
        KeepMesaLoaded();
        SDL_Quit();
    }

    // A Direct3D object and a device on the window, presenting at once.
    void MakeDevice(IDirect3D9** d3d, IDirect3DDevice9** device, D3DPRESENT_PARAMETERS* pp,
                    D3DFORMAT depth = D3DFMT_D24S8)
    {
        *d3d = Direct3DCreate9(D3D_SDK_VERSION);
        // A fatal assertion in this helper returns from the helper only, not from the test. That
        // is why callers check the device for null straight afterwards.
        ASSERT_NE(*d3d, nullptr);
        *pp = D3DPRESENT_PARAMETERS{};
        // The back buffer size stays 0 x 0, so CreateDevice takes it from the window's client area
        // and writes it back into pp. Callers read 96 x 64 from there.
        pp->Windowed = TRUE;
        pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
        // Passing D3DFMT_UNKNOWN as the depth format asks for a device without a depth buffer.
        pp->EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
        pp->AutoDepthStencilFormat = depth;
        // Present then does not wait for the display's refresh.
        pp->PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, TestWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, pp,
                                       device),
                  D3D_OK);
    }

    SDL_Window* m_window = nullptr;
    bool m_started = false;
    platform_d3d9::WindowQuery m_oldQuery;
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
};

TEST_F(SDLWindowDevice, PresentsThreeFramesAndTheWindowShowsWhatFrontBufferDataReads)
{
    // Holds what the last Present sent to the window, along with the number of presents so far.
    struct Shown
    {
        UINT width = 0, height = 0;
        std::vector<uint8_t> pixels;
        int count = 0;
    } shown;
    auto oldProbe = platform_d3d9::SetPresentProbe(
        [&shown](IDirect3DDevice9*, UINT width, UINT height, const std::vector<uint8_t>& pixels)
        {
            shown.width = width;
            shown.height = height;
            // Copied, so that the pixels can still be compared after Present has returned.
            shown.pixels = pixels;
            ++shown.count;
        });

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    MakeDevice(&d3d, &device, &pp, D3DFMT_D24X8);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(pp.BackBufferWidth, 96u);
    EXPECT_EQ(pp.BackBufferHeight, 64u);

    // A different background for each frame, so a frame left over from the previous pass would
    // show up in the comparisons below.
    const D3DCOLOR clears[3] = {0xFF800000, 0xFF008000, 0xFF000080};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clears[i], 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // A white square moving right a frame at a time.
        const float l = 9.5f + 20.0f * float(i), t = 9.5f, r = l + 16.0f, b = t + 16.0f;
        // Direct3D 9 puts pixel centres on whole coordinates, so edges at 9.5 and 25.5 cover
        // exactly pixels 10 to 25, and in the last frame 50 to 65. Both triangles run clockwise on
        // the screen, because the default cull mode drops counter-clockwise ones. Their depth of
        // 0.5 passes against the cleared 1.0.
        const Vertex quad[6] = {{l, b, 0.5f, 1, 0xFFFFFFFF}, {l, t, 0.5f, 1, 0xFFFFFFFF},
                                {r, t, 0.5f, 1, 0xFFFFFFFF}, {l, b, 0.5f, 1, 0xFFFFFFFF},
                                {r, t, 0.5f, 1, 0xFFFFFFFF}, {r, b, 0.5f, 1, 0xFFFFFFFF}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << "frame " << i;
        SDL_PumpEvents();

        Frame frame;
        frame.width = pp.BackBufferWidth;
        frame.height = pp.BackBufferHeight;
        ASSERT_EQ(CaptureAndSave(device, "frame" + std::to_string(i), &frame), D3D_OK);
        // Each Present must reach the probe exactly once, and the capture just before must not
        // count as a present.
        ASSERT_EQ(shown.count, i + 1) << "the window was presented to";
        ASSERT_EQ(shown.width, frame.width);
        ASSERT_EQ(shown.height, frame.height);
        size_t differing = 0;
        for (UINT y = 0; y < frame.height; ++y)
            for (UINT x = 0; x < frame.width; ++x)
            {
                // Four bytes a pixel in the order blue, green, red and one that is ignored. They
                // are put together as 0xRRGGBB to compare with Frame::Rgb.
                const uint8_t* p = &shown.pixels[(size_t(y) * frame.width + x) * 4];
                const uint32_t windowRgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                differing += windowRgb != frame.Rgb(x, y);
            }
        EXPECT_EQ(differing, 0u) << "frame " << i;
        // The corner lies outside the square, so it keeps the clear colour without its alpha:
        // 0xFF800000 gives 0x800000 in the first frame.
        EXPECT_EQ(frame.Rgb(0, 0), clears[i] & 0xFFFFFF);
        // The square's top left pixel: x is 10, 30 and 50 in turn. A shift of one pixel right or
        // down, or an upside-down image, would miss it.
        EXPECT_EQ(frame.Rgb(10 + 20 * UINT(i), 10), 0xFFFFFFu);
    }

    // The count of 0 shows that neither the presents nor the captures kept a reference to the
    // device. The Direct3D object lives on for the second CreateDevice below.
    EXPECT_EQ(device->Release(), 0u);

    // A window without OpenGL gets no context: the device is not made, and
    // the trace says why.
    SDL_Window* plain =
        SDL_CreateWindow("d3d9 plain", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 32, 32, 0);
    ASSERT_NE(plain, nullptr) << SDL_GetError();
    // The same handle now stands for the plain window. The replaced query is not saved here, since
    // TearDown puts back the one from before SetUp.
    platform_d3d9::SetWindowQuery(
        [plain](HWND hwnd, platform_d3d9::WindowInfo* info)
        {
            if (hwnd != TestWindow())
                return false;
            info->clientWidth = 32;
            info->clientHeight = 32;
            info->sdlWindow = plain;
            return true;
        });
    std::string traces;
    auto oldSink = platform_win::SetDebugOutputSink([&traces](std::string_view text) { traces += text; });
    pp = D3DPRESENT_PARAMETERS{};
    pp.Windowed = TRUE;
    EXPECT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, TestWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
        D3DERR_NOTAVAILABLE);
    // The variable still held the address of the released device, so null here means the failed
    // call cleared it.
    EXPECT_EQ(device, nullptr);
    platform_win::SetDebugOutputSink(oldSink);
    // Only the start of the message is matched; SDL's own wording of the reason may differ between
    // systems.
    EXPECT_NE(traces.find("d3d9 opengl: no context: SDL_GL_CreateContext"), std::string::npos) << traces;
    SDL_DestroyWindow(plain);
    d3d->Release();
    // The probe refers to the local variable shown, so it is taken out before that goes out of
    // scope.
    platform_d3d9::SetPresentProbe(oldProbe);
}

// Matches D3DFVF_XYZ | D3DFVF_DIFFUSE, 16 bytes. Unlike Vertex, these positions pass through the
// world, view and projection matrices.
struct WorldVertex
{
    float x, y, z;
    uint32_t colour;
};

TEST_F(SDLWindowDevice, ARotatingTriangleIsPresentedForThreeFramesWithoutError)
{
    std::vector<uint8_t> shown;
    auto oldProbe = platform_d3d9::SetPresentProbe(
        [&shown](IDirect3DDevice9*, UINT, UINT, const std::vector<uint8_t>& pixels) { shown = pixels; });
    std::string traces;
    // Installed before the device is made and removed after its release, so errors traced at
    // either end count too.
    auto oldSink = platform_win::SetDebugOutputSink([&traces](std::string_view text) { traces += text; });

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    MakeDevice(&d3d, &device, &pp);
    ASSERT_NE(device, nullptr);
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    // The eye is 4 units in front of the triangle's plane. With a field of view of 1 radian about
    // 2.18 units are visible above and below the centre there, so corners at most 1.51 units out
    // stay in view at any angle.
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 96.0f / 64.0f, 0.5f, 50.0f);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    // Lighting is on by default and would replace the vertex colours, as these vertices have no
    // normals and no light is set.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // The corners average to the origin, so turning about z keeps the triangle over the middle of
    // the window.
    const WorldVertex triangle[3] = {{0, 1.5f, 0, 0xFFFF0000}, {1.3f, -0.75f, 0, 0xFF00FF00},
                                     {-1.3f, -0.75f, 0, 0xFF0000FF}};
    std::vector<uint32_t> previous;
    for (int i = 0; i < 3; ++i)
    {
        D3DXMATRIX world;
        // The angles are 0, 0.5 and 1 radian. With three differently coloured corners, no two of
        // these frames look the same.
        D3DXMatrixRotationZ(&world, 0.5f * float(i));
        device->SetTransform(D3DTS_WORLD, &world);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101020, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(WorldVertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << "frame " << i;
        SDL_PumpEvents();
        Frame frame;
        frame.width = pp.BackBufferWidth;
        frame.height = pp.BackBufferHeight;
        ASSERT_EQ(CaptureAndSave(device, "frame" + std::to_string(i), &frame), D3D_OK);
        // The window shows the frame; the triangle covers the centre with a
        // blend of its corners, and it turned since the last frame.
        ASSERT_EQ(shown.size(), frame.pixels.size() * 4);
        size_t differing = 0;
        for (size_t p = 0; p < frame.pixels.size(); ++p)
            differing += (uint32_t(shown[p * 4 + 2]) << 16 | uint32_t(shown[p * 4 + 1]) << 8 | shown[p * 4]) !=
                         (frame.pixels[p] & 0xFFFFFF);
        EXPECT_EQ(differing, 0u) << "frame " << i;
        // The middle of 96 x 64, where all three corner colours mix, so it cannot equal the
        // background.
        const uint32_t centre = frame.Rgb(48, 32);
        EXPECT_NE(centre, 0x101020u) << "frame " << i;
        EXPECT_EQ(frame.Rgb(1, 1), 0x101020u);
        // The first frame has nothing to be compared with.
        if (!previous.empty())
        {
            EXPECT_NE(previous, frame.pixels) << "frame " << i << " turned";
        }
        previous = frame.pixels;
    }
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    platform_win::SetDebugOutputSink(oldSink);
    EXPECT_EQ(traces, "") << "no error was traced";
    platform_d3d9::SetPresentProbe(oldProbe);
}

TEST_F(SDLWindowDevice, AnAdditionalSwapChainPresentsIntoItsOwnWindow)
{
    // The size differs from the first window's 96 x 64, so a mix-up of the two would show in the
    // back buffer size checked below.
    SDL_Window* second = SDL_CreateWindow("d3d9 chain", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 48, 32,
                                          SDL_WINDOW_OPENGL);
    ASSERT_NE(second, nullptr) << SDL_GetError();
    const HWND secondHandle = reinterpret_cast<HWND>(uintptr_t(0x5D13));
    SDL_Window* first = m_window;
    // Answers for both handles, and refuses any other, so each swap chain finds its own window and
    // size.
    platform_d3d9::SetWindowQuery(
        [first, second, secondHandle](HWND hwnd, platform_d3d9::WindowInfo* info)
        {
            SDL_Window* w = hwnd == TestWindow() ? first : hwnd == secondHandle ? second : nullptr;
            if (!w)
                return false;
            SDL_GetWindowSize(w, &info->clientWidth, &info->clientHeight);
            info->sdlWindow = w;
            return true;
        });
    std::string traces;
    auto oldSink = platform_win::SetDebugOutputSink([&traces](std::string_view text) { traces += text; });
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    MakeDevice(&d3d, &device, &pp, D3DFMT_UNKNOWN);
    ASSERT_NE(device, nullptr);
    D3DPRESENT_PARAMETERS chainParams{};
    chainParams.Windowed = TRUE;
    chainParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    chainParams.hDeviceWindow = secondHandle;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&chainParams, &chain), D3D_OK);
    EXPECT_EQ(chainParams.BackBufferWidth, 48u) << "the second window's size";
    IDirect3DSurface9 *chainBack = nullptr, *back = nullptr;
    // This call and GetRenderTarget each add a reference, which the loop at the end gives back.
    chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &chainBack);
    device->GetRenderTarget(0, &back);
    for (int i = 0; i < 3; ++i)
    {
        // Clear draws into the current render target, so the chain's back buffer has to be bound
        // first. The device's own is bound again before its turn.
        device->SetRenderTarget(0, chainBack);
        // The blue grows from 0x40 through 0x80 to 0xC0, so the read below can tell the last frame
        // from earlier ones.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | uint32_t(0x40 * (i + 1)), 1.0f, 0),
                  D3D_OK);
        ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
        device->SetRenderTarget(0, back);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF400000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        SDL_PumpEvents();
    }
    IDirect3DSurface9* read = nullptr;
    // GetFrontBufferData needs a system memory surface in this format, here made to the size of
    // the chain's window.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(48, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &read, nullptr),
              D3D_OK);
    ASSERT_EQ(chain->GetFrontBufferData(read), D3D_OK);
    D3DLOCKED_RECT locked{};
    read->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    // The third frame: 0x40 * 3 is 0xC0, with full alpha.
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0], 0xFF0000C0u);
    read->UnlockRect();
    Frame frame;
    frame.width = pp.BackBufferWidth;
    frame.height = pp.BackBufferHeight;
    ASSERT_EQ(CaptureAndSave(device, "", &frame), D3D_OK);
    EXPECT_EQ(frame.Rgb(0, 0), 0x400000u) << "the device's own window keeps its frame";
    // These objects go before the device, whose own count is then expected to drop to 0.
    for (IUnknown* u : std::initializer_list<IUnknown*>{read, chainBack, back, chain})
        u->Release();
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    platform_win::SetDebugOutputSink(oldSink);
    EXPECT_EQ(traces, "") << "the context drew into the second window";
    SDL_DestroyWindow(second);
}
// One device, two top-level windows: Present naming the second window shows
// the back buffer's source rectangle there (the window's own size, no
// stretch), and the device's window and front buffer keep their frame.
TEST_F(SDLWindowDevice, PresentNamingASecondWindowShowsItsFrameThereAndTheFirstKeepsItsOwn)
{
    SDL_Window* second = SDL_CreateWindow("d3d9 second", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 40,
                                          24, SDL_WINDOW_OPENGL);
    ASSERT_NE(second, nullptr) << SDL_GetError();
    const HWND secondHandle = reinterpret_cast<HWND>(uintptr_t(0x5D14));
    SDL_Window* first = m_window;
    platform_d3d9::SetWindowQuery(
        [first, second, secondHandle](HWND hwnd, platform_d3d9::WindowInfo* info)
        {
            SDL_Window* w = hwnd == TestWindow() ? first : hwnd == secondHandle ? second : nullptr;
            if (!w)
                return false;
            SDL_GetWindowSize(w, &info->clientWidth, &info->clientHeight);
            info->sdlWindow = w;
            return true;
        });
    struct Shown
    {
        UINT width = 0, height = 0;
        std::vector<uint8_t> pixels;
        int count = 0;
        // The colour at x, y as 0xRRGGBB. In the 40 wide window, pixel 39, 23 starts at byte (23 *
        // 40 + 39) * 4 = 3836. There is no range check, so the sizes are asserted before it is
        // used.
        uint32_t At(UINT x, UINT y) const
        {
            const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    };
    // An entry appears the first time a window is presented to, so the size also tells how many
    // windows were reached.
    std::map<HWND, Shown> shown;
    auto oldProbe = platform_d3d9::SetWindowPresentProbe(
        [&shown](IDirect3DDevice9*, HWND window, UINT width, UINT height, const std::vector<uint8_t>& pixels)
        {
            Shown& s = shown[window];
            s.width = width;
            s.height = height;
            s.pixels = pixels;
            ++s.count;
        });
    std::string traces;
    auto oldSink = platform_win::SetDebugOutputSink([&traces](std::string_view text) { traces += text; });
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    MakeDevice(&d3d, &device, &pp, D3DFMT_UNKNOWN);
    ASSERT_NE(device, nullptr);

    // Right and bottom are exclusive: columns 0 to 39 and rows 0 to 23.
    const RECT page{0, 0, 40, 24};
    for (int i = 0; i < 3; ++i)
    {
        // The first window's frame: dark red.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF400000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // The second's: teal in its 40 x 24 with a white top row, grey
        // beyond that no one should see.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0), D3D_OK);
        const D3DRECT area{0, 0, 40, 24}, top{0, 0, 40, 1};
        // Later clears overwrite earlier ones, so teal has to follow grey, and the white row has
        // to follow teal.
        ASSERT_EQ(device->Clear(1, &area, D3DCLEAR_TARGET, 0xFF008080, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(&page, nullptr, secondHandle, nullptr), D3D_OK) << "frame " << i;
        SDL_PumpEvents();
    }
    ASSERT_EQ(shown.size(), 2u);
    const Shown& a = shown[TestWindow()];
    const Shown& b = shown[secondHandle];
    // Three each, not six: a present to one window must not be reported for the other.
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(b.count, 3);
    ASSERT_EQ(a.width, 96u);
    ASSERT_EQ(a.height, 64u);
    ASSERT_EQ(b.width, 40u);
    ASSERT_EQ(b.height, 24u);
    // The last pixel and points that are white or grey in the second window's back buffer. If that
    // frame had reached the first window, 20, 0 would be white and 50, 30 grey.
    for (auto [x, y] : {std::pair<UINT, UINT>{0, 0}, {95, 63}, {20, 0}, {50, 30}})
        EXPECT_EQ(a.At(x, y), 0x400000u) << "first window at " << x << ", " << y;
    // OpenGL counts rows from the bottom, so an image shown upside down would have its white row
    // at 23 instead.
    EXPECT_EQ(b.At(5, 0), 0xFFFFFFu) << "the top row at the top";
    EXPECT_EQ(b.At(0, 1), 0x008080u);
    // The last pixel of the rectangle. Had the whole 96 x 64 back buffer been squeezed into the
    // window, this would be grey.
    EXPECT_EQ(b.At(39, 23), 0x008080u) << "no grey: the window shows the rectangle at its own size";

    Frame frame;
    frame.width = pp.BackBufferWidth;
    frame.height = pp.BackBufferHeight;
    // The last Present went to the second window, so this shows that naming another window leaves
    // the front buffer alone.
    ASSERT_EQ(CaptureAndSave(device, "", &frame), D3D_OK);
    EXPECT_EQ(frame.Rgb(0, 0), 0x400000u) << "the front buffer is the first window's frame";
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    platform_win::SetDebugOutputSink(oldSink);
    EXPECT_EQ(traces, "") << "the context drew into the second window";
    platform_d3d9::SetWindowPresentProbe(oldProbe);
    SDL_DestroyWindow(second);
}

// The window's context is current on the device's thread only: a texture
// made and filled on a loader thread is shown in the window all the same.
TEST_F(SDLWindowDevice, ATextureFilledOnALoaderThreadIsShownInTheWindow)
{
    std::vector<uint8_t> shown;
    auto oldProbe = platform_d3d9::SetPresentProbe(
        [&shown](IDirect3DDevice9*, UINT, UINT, const std::vector<uint8_t>& pixels) { shown = pixels; });
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    MakeDevice(&d3d, &device, &pp, D3DFMT_D24X8);
    ASSERT_NE(device, nullptr);

    // Left half red, right half blue, 8 x 8.
    IDirect3DTexture9* texture = nullptr;
    // An ASSERT inside the lambda ends only the loader's work, so the texture is checked again
    // after the join.
    std::thread loader(
        [&]
        {
            ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                      D3D_OK);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < 8; ++y)
                for (UINT x = 0; x < 8; ++x)
                {
                    const uint32_t texel = x < 4 ? 0xFFFF0000u : 0xFF0000FFu;
                    // Rows are stepped by the pitch the lock returned, which may be more than the
                    // 8 * 4 = 32 bytes of texels in a row.
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * UINT(locked.Pitch) + x * 4, &texel,
                                4);
                }
            EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        });
    // The join orders the two threads: the texture pointer and its texels are complete before this
    // thread uses them.
    loader.join();
    ASSERT_NE(texture, nullptr);

    struct TexturedVertex
    {
        float x, y, z, rhw;
        float u, v;
    };
    // The half pixel offset makes the quad cover exactly pixels 0 to 15, two for each texel. Pixel
    // 3 samples at 3.5 / 16, in texel 1, which is red; pixel 12 samples at 12.5 / 16, in texel 6,
    // which is blue.
    const TexturedVertex quad[6] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {15.5f, -0.5f, 0.5f, 1, 1, 0},
                                    {15.5f, 15.5f, 0.5f, 1, 1, 1}, {-0.5f, -0.5f, 0.5f, 1, 0, 0},
                                    {15.5f, 15.5f, 0.5f, 1, 1, 1}, {-0.5f, 15.5f, 0.5f, 1, 0, 1}};
    // With no colour in the vertices the diffuse colour counts as white, so the default texture
    // stage shows the texels unchanged.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetTexture(0, texture);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(TexturedVertex)), D3D_OK);
    // A bound texture is referenced by the device. Unbinding it leaves the test's reference as the
    // one to be dropped below.
    device->SetTexture(0, nullptr);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    SDL_PumpEvents();
    // The release happens off the device's thread as well, and is joined so that it is over before
    // the device is used again.
    std::thread([texture] { texture->Release(); }).join();

    Frame frame;
    frame.width = pp.BackBufferWidth;
    frame.height = pp.BackBufferHeight;
    ASSERT_EQ(CaptureAndSave(device, "", &frame), D3D_OK);
    ASSERT_EQ(shown.size(), frame.pixels.size() * 4);
    auto window = [&](UINT x, UINT y)
    {
        const uint8_t* p = &shown[(size_t(y) * frame.width + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(window(3, 8), 0xFF0000u);
    EXPECT_EQ(window(12, 8), 0x0000FFu);
    // Right of the quad, which ends at pixel 15, so the black of the clear is still there.
    EXPECT_EQ(window(20, 8), 0x000000u);
    EXPECT_EQ(frame.Rgb(3, 8), 0xFF0000u);
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    platform_d3d9::SetPresentProbe(oldProbe);
}
} // namespace
