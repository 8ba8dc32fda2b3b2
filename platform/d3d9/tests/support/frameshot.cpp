// Frames read back and written as PNG for tests.
#include "frameshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
// The one place these helpers open a file by name.
FILE* OpenForWriting(const std::string& path)
{
    return std::fopen(path.c_str(), "wb");
}
} // namespace

// The surface size comes from the frame itself, so width and height must be set before the call.
// The pixels are resized only once the surface is locked, so an earlier failure leaves them as
// they were; PresentAndCapture relies on that when it takes empty pixels for a frame that could
// not be read.
HRESULT CaptureFrame(IDirect3DDevice9* device, Frame* frame)
{
    if (!device || !frame)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = nullptr;
    UINT width = frame->width, height = frame->height;
    // GetFrontBufferData fills only a system-memory surface in A8R8G8B8, which is also the layout
    // of Frame's pixels.
    HRESULT hr = device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                     &surface, nullptr);
    if (FAILED(hr))
        return hr;
    hr = device->GetFrontBufferData(0, surface);
    if (SUCCEEDED(hr))
    {
        D3DLOCKED_RECT locked{};
        hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        if (SUCCEEDED(hr))
        {
            frame->pixels.resize(size_t(width) * height);
            // Copied row by row because Pitch may exceed the row's own bytes: a 6 pixel row has
            // 24, and the next one starts wherever Pitch says.
            for (UINT y = 0; y < height; ++y)
                std::memcpy(&frame->pixels[size_t(y) * width],
                            static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                            size_t(width) * 4);
            surface->UnlockRect();
        }
    }
    surface->Release();
    return hr;
}

bool WriteFramePNG(const Frame& frame, const std::string& path)
{
    FILE* file = OpenForWriting(path);
    if (!file)
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // Built before setjmp, so that libpng's jump back on an error skips no destructor.
    std::vector<uint8_t> row(size_t(frame.width) * 3);
    // A libpng error in the block returns here with a nonzero value; the block is then left out,
    // ok stays false and the cleanup below still runs.
    if (png && info && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (UINT y = 0; y < frame.height; ++y)
        {
            for (UINT x = 0; x < frame.width; ++x)
            {
                const uint32_t p = frame.At(x, y);
                // 0xFF336699 becomes the bytes 33 66 99; alpha is dropped.
                row[x * 3] = uint8_t(p >> 16);
                row[x * 3 + 1] = uint8_t(p >> 8);
                row[x * 3 + 2] = uint8_t(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing flushes what stdio still buffers, so a full disk may show only here.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "writing %s failed\n", path.c_str());
    return ok;
}

std::string FramePath(const std::string& name)
{
    const char* dir = std::getenv("ORVANE_FRAME_DIR");
    // A variable set to nothing counts as unset.
    std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("frames");
    std::error_code ignored;
    // The error_code form does not throw; a folder that could not be made shows up later, when
    // WriteFramePNG fails to open its file.
    std::filesystem::create_directories(folder, ignored);
    return (folder / (name + ".png")).string();
}

HRESULT CreateHeadlessDevice(IDirect3D9* d3d, UINT width, UINT height, D3DFORMAT depth, IDirect3DDevice9** device,
                             D3DPRESENT_PARAMETERS* resolved)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    pp.AutoDepthStencilFormat = depth;
    HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device);
    // Copied after CreateDevice, which writes the values it settled on into pp; the copy is made
    // on failure too.
    if (resolved)
        *resolved = pp;
    return hr;
}

HRESULT CaptureAndSave(IDirect3DDevice9* device, const std::string& suffix, Frame* frame)
{
    HRESULT hr = CaptureFrame(device, frame);
    if (FAILED(hr))
        return hr;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no test info, and the name is plain "frame". Suite A, test B
    // and suffix "x" give "A.B-x".
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "frame";
    if (!suffix.empty())
        name += "-" + suffix;
    // A PNG that cannot be written is reported on stderr only; the pixels are still good for the
    // caller's checks.
    WriteFramePNG(*frame, FramePath(name));
    return hr;
}
