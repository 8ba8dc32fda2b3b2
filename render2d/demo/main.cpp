// render2d_demo: a page-like frame drawn through ixgraphics on the OpenGL
// device: a background fill, a border, a TGA image by name, a tiled fill,
// clipped text in two fonts, a turned image and a half-transparent panel.
// Writes the frame as a 640 x 480 PNG (the first argument, else
// "render2d_demo.png" beside the program); on a desktop it also shows the window until it is
// closed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "UIRImp.h"
#include "d3d9layer.h"
#include "demoframe.h"
#include "flatrender_ok.h"
#include "image2d.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "winapi.h"
#include "xkeel.h"
#include "xleaf.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XLEAF_DEFINE_GETTER()
XPROBE_DEFINE_GETTER()

namespace
{
flatrender_ok* g_engine = nullptr;

ixgraphics* engineNames()
{
    return g_engine;
}

bool g_closed = false;

LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY)
    {
        g_closed = true;
        PostQuitMessage(0);
    }
    if (msg == WM_PAINT)
    {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The presented frame, read back from the device.
bool Capture(std::vector<uint32_t>* pixels)
{
    IDirect3DDevice9* device =
        flatrender_ok::BuiltinDevice() ? flatrender_ok::BuiltinDevice()->GetDevice() : nullptr;
    if (!device)
        return false;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(demo::kWidth, demo::kHeight, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, &surface, nullptr)))
        return false;
    bool ok = SUCCEEDED(device->GetFrontBufferData(0, surface));
    D3DLOCKED_RECT locked{};
    if (ok && SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        pixels->resize(size_t(demo::kWidth) * demo::kHeight);
        for (int y = 0; y < demo::kHeight; ++y)
            std::memcpy(pixels->data() + size_t(y) * demo::kWidth,
                        static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                        size_t(demo::kWidth) * 4);
        surface->UnlockRect();
    }
    else
        ok = false;
    surface->Release();
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string out = argc > 1 ? argv[1] : qfxGetProgramFolder() + "render2d_demo.png";
    std::printf("render2d_demo: window back-end %s, Direct3D 9 on OpenGL\n",
                platform_win::UseDesktopBackend());
    D3D9SetBackend(D3D9_BACKEND_OPENGL);

    // The images are ours, written now into a folder beside the program.
    const std::string folder = qfxGetProgramFolder() + "render2d_demo_images/";
    if (qfx::disk::MakeDir(folder.c_str()) != 0 && errno != EEXIST)
    {
        std::fprintf(stderr, "render2d_demo: cannot make %s\n", folder.c_str());
        return 1;
    }
    demo::Images images;
    const bool written = demo::WriteImages(folder, &images);

    WNDCLASSA frame{};
    frame.lpfnWndProc = proc;
    frame.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    frame.lpszClassName = "render2d_demo";
    RegisterClassA(&frame);
    RECT r{0, 0, demo::kWidth, demo::kHeight};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window =
        CreateWindowExA(0, "render2d_demo", "二维渲染演示 render2d_demo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        0, r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);

    // The engine as the library makes it; the image table names its files
    // through it.
    g_engine = new flatrender_ok;
    Image2d::setLibraryNames(&engineNames);
    const int bound = g_engine->regRenderorDriver(window, nullptr);
    std::printf("render2d_demo: regRenderorDriver answered %d\n", bound);
    int status = 0;
    if (!written || bound != 2)
    {
        std::fprintf(stderr, "render2d_demo: %s\n", written ? "no device" : "cannot write the images");
        status = 1;
    }
    else
    {
        // The first frame lays out and uploads the atlas; the second is the
        // one kept.
        demo::DrawFrame(g_engine, images);
        demo::DrawFrame(g_engine, images);
        std::vector<uint32_t> pixels;
        if (Capture(&pixels) && demo::WritePng(out, demo::kWidth, demo::kHeight, pixels))
        {
            std::printf("render2d_demo: wrote %s\n", out.c_str());
            std::fflush(stdout);
        }
        else
        {
            std::fprintf(stderr, "render2d_demo: cannot write %s\n", out.c_str());
            status = 1;
        }
        if (status == 0 && std::strcmp(platform_win::BackendName(), "sdl") == 0)
        {
            std::printf("render2d_demo: showing the frame until the window is closed\n");
            std::fflush(stdout);
            MSG m;
            while (!g_closed)
            {
                while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                {
                    TranslateMessage(&m);
                    DispatchMessageA(&m);
                }
                if (!g_closed)
                {
                    demo::DrawFrame(g_engine, images);
                    ::usleep(16000);
                }
            }
        }
    }
    return status;
}
