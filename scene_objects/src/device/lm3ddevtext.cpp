/*
 * Builds two plain-text readouts and writes the rendered frame to a picture file. The text
 * builders touch no device: one turns a covered area into a number and a star bar, the other joins
 * a message to counters handed in by the caller. The save takes its format from the extension
 * lookup, tries the back buffer first and turns to the front buffer when that call is refused.
 */
#include "lm3ddevtext.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// The length of text cut to at most limit bytes without splitting a GBK
// character (a lead byte is 0x81..0xFE and takes the next byte with it).
size_t GbkCut(const char* text, size_t limit)
{
    size_t i = 0;
    while (text[i] && i < limit)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte right before the terminator counts as one byte, so the step never jumps over
        // the end. With limit 2, an "a" followed by a two-byte character gives 1, since 1 + 2
        // exceeds the limit.
        const size_t width = (c >= 0x81 && c <= 0xFE && text[i + 1]) ? 2 : 1;
        if (i + width > limit)
            break;
        i += width;
    }
    return i;
}
} // namespace

std::string LM3D_PerfPartOccText(double coverage, double width, double height)
{
    int n = 0;
    if (width > 0 && height > 0 && coverage > 0)
    {
        const double screens = coverage / width / height;
        // Converting a double beyond the range of int is undefined, so the value is capped first.
        // A coverage of 3072000 on 640 × 480 gives 10, shown as "10", two spaces and five stars.
        n = screens < 2147483647.0 ? static_cast<int>(screens) : 2147483647;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", n);
    std::string text = number;
    if (text.size() < 4)
        text.resize(4, ' ');
    text.resize(4);
    text.append(static_cast<size_t>(std::min(n / 2, kLM3DPerfBarMax)), '*');
    return text;
}

std::string LM3D_DebugText(const char* message, const LM3D_DebugCounters& c)
{
    char tail[kLM3DDebugTextSize];
    const int n = std::snprintf(tail, sizeof tail,
                                "\nDrawPrimitive : %u\nPolyNumber : %u\nTexture : %.2f / %.2f  /%.2f\nModel : %u / "
                                "%u\nMemory : %u / %u\n",
                                c.drawCalls, c.primitives, c.textureUsedMiB, c.textureLimitMiB,
                                c.textureAvailableMiB, c.modelUsed, c.modelLimit, c.memoryUsed, c.memoryLimit);
    // snprintf returns the length it wanted, which can exceed the buffer, so the count is held to
    // what was really stored.
    const size_t tailLength = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof tail - 1);
    const size_t room = kLM3DDebugTextSize - 1 - tailLength;
    const char* text = message ? message : "";
    std::string out(text, GbkCut(text, room));
    out.append(tail, tailLength);
    return out;
}

D3DXIMAGE_FILEFORMAT LM3D_SaveFormatOf(const char* path)
{
    // A dot with a separator after it belongs to a directory: "shots.v2/frame" has no extension
    // and gets BMP, as does a null path.
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    // An extension is what follows the last dot of the last name.
    if (!dot || std::strpbrk(dot, "/\\"))
        return D3DXIFF_BMP;
    const char* ext = dot + 1;
    struct Row
    {
        const char* ext;
        D3DXIMAGE_FILEFORMAT format;
    };
    static const Row rows[] = {{"jpg", D3DXIFF_JPG}, {"jpeg", D3DXIFF_JPG}, {"png", D3DXIFF_PNG},
                               {"tga", D3DXIFF_TGA}, {"dds", D3DXIFF_DDS},  {"dib", D3DXIFF_DIB}};
    for (const Row& r : rows)
        if (strcasecmp(ext, r.ext) == 0)
            return r.format;
    return D3DXIFF_BMP;
}

long LM3D_SaveTargetToFile(k3d::_Device* device, const char* path)
{
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return 0;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        return 0;
    const D3DXIMAGE_FILEFORMAT format = LM3D_SaveFormatOf(path);
    HRESULT hr = D3DXSaveSurfaceToFileA(path, format, back, nullptr, nullptr);
    // A back buffer the device cannot read back (the OpenGL device's) is
    // refused as a call; the picture on the screen is saved in its place.
    D3DSURFACE_DESC desc{};
    IDirect3DSurface9* shown = nullptr;
    if (hr == D3DERR_INVALIDCALL && SUCCEEDED(back->GetDesc(&desc)) &&
        SUCCEEDED(d3d->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &shown, nullptr)))
    {
        // If the front buffer cannot be read, hr keeps the D3DERR_INVALIDCALL of the first attempt
        // and the caller still sees a failure.
        if (SUCCEEDED(d3d->GetFrontBufferData(0, shown)))
            hr = D3DXSaveSurfaceToFileA(path, format, shown, nullptr, nullptr);
        shown->Release();
    }
    back->Release();
    return hr;
}
