// Loading a 1024 x 1024 JPEG and PNG into an A8R8G8B8 texture in the
// default pool of the null device (through system memory and
// UpdateTexture, as the engine's loader thread does), one level or the
// whole chain. Each iteration runs, on the same file:
// - the peer: libjpeg-turbo or libpng decoding straight to BGRA;
// - our reader alone (d3dx_tex::ReadImage, the decode);
// - the whole D3DXCreateTextureFromFileInMemoryEx.
// Counters: peer_ms, decode_ms, create_ms (the whole load less our
// decode: levels, conversion, creation and upload), load_ms, and
// decode_over_peer / load_over_peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "d3d9layer.h"
#include "d3dx9tex.h"
#include "texfile.h"
#include "texfixtures.h"

namespace
{
constexpr UINT kSide = 1024;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A photo-like picture: smooth gradients, waves and a little noise.
std::vector<uint32_t> photo()
{
    std::vector<uint32_t> p(size_t(kSide) * kSide);
    uint32_t noise = 99;
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x)
        {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28) - 8;
            const double s = std::sin(x * 0.02) * std::cos(y * 0.015);
            const int r = std::clamp(int(128 + 100 * s) + n, 0, 255);
            const int g = std::clamp(int(x * 255 / kSide) + n, 0, 255);
            const int b = std::clamp(int(y * 255 / kSide) - n, 0, 255);
            p[size_t(y) * kSide + x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    return p;
}

const texfix::Bytes& file(bool png)
{
    static const texfix::Bytes jpeg = texfix::Jpeg(photo(), kSide, kSide, false, 90);
    static const texfix::Bytes pngFile = texfix::Png(photo(), kSide, kSide, PNG_FORMAT_BGR);
    return png ? pngFile : jpeg;
}

void peerJpeg(const texfix::Bytes& f, std::vector<uint8_t>& out)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, f.data(), static_cast<unsigned long>(f.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    out.resize(size_t(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = out.data() + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void peerPng(const texfix::Bytes& f, std::vector<uint8_t>& out)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, f.data(), f.size()))
        std::abort();
    png.format = PNG_FORMAT_BGRA;
    out.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.data(), 0, nullptr))
        std::abort();
}

IDirect3DDevice9* device()
{
    static IDirect3DDevice9* made = []
    {
        IDirect3D9* d3d = nullptr;
        IDirect3DDevice9* d = nullptr;
        if (texfix::NullDevice(&d3d, &d) != D3D_OK)
            std::abort();
        d3d->Release();
        return d;
    }();
    return made;
}

void BM_TextureFromFile(benchmark::State& state)
{
    const bool png = state.range(0) == 1;
    const UINT levels = UINT(state.range(1));
    state.SetLabel(std::string(png ? "png" : "jpeg") + (levels == 1 ? "_1level" : "_chain"));
    const texfix::Bytes& f = file(png);
    std::vector<uint8_t> scratch;
    double peer = 0, decode = 0, load = 0;
    for (auto _ : state)
    {
        const double t0 = now();
        png ? peerPng(f, scratch) : peerJpeg(f, scratch);
        benchmark::DoNotOptimize(scratch.data());
        const double t1 = now();
        d3dx_tex::FileImage image;
        if (!d3dx_tex::ReadImage(f.data(), f.size(), d3dx_tex::Read::Pixels, &image))
            std::abort();
        benchmark::DoNotOptimize(image.planes[0].bytes.data());
        const double t2 = now();
        IDirect3DTexture9* t = nullptr;
        // The engine's settings: point filter, mip filter none.
        if (D3DXCreateTextureFromFileInMemoryEx(device(), f.data(), UINT(f.size()), 0, 0, levels, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_POINT,
                                                D3DX_FILTER_NONE, 0x00FF00FF, nullptr, nullptr, &t) != D3D_OK)
            std::abort();
        const double t3 = now();
        t->Release();
        D3D9NullClearLog(device());
        peer += t1 - t0;
        decode += t2 - t1;
        load += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters["peer_ms"] = peer * 1e3 / n;
    state.counters["decode_ms"] = decode * 1e3 / n;
    state.counters["create_ms"] = (load - decode) * 1e3 / n;
    state.counters["load_ms"] = load * 1e3 / n;
    state.counters["decode_over_peer"] = peer > 0 ? decode / peer : 0;
    state.counters["load_over_peer"] = peer > 0 ? load / peer : 0;
}
} // namespace

BENCHMARK(BM_TextureFromFile)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
