#pragma once
// Texture files made at test time: DDS through our writer, TGA and BMP
// field by field (so the readers meet forms our writers never make), PNG
// through libpng and JPEG through libjpeg-turbo. Pictures are 8-bit colour
// (0xAARRGGBB) rows top first.
#include <png.h>
#include <stdio.h> // jpeglib.h needs FILE

#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "d3d9layer.h"
#include "texfile.h"

namespace texfix
{
using Bytes = std::vector<uint8_t>;

// A windowless device on the recording null device; D3D_OK or the failing
// call's result (and nothing to release).
inline HRESULT NullDevice(IDirect3D9** d3d, IDirect3DDevice9** device, UINT size = 64)
{
    D3D9SetBackend(D3D9_BACKEND_NULL);
    *device = nullptr;
    *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!*d3d)
        return D3DERR_NOTAVAILABLE;
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = size;
    pp.BackBufferHeight = size;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    const HRESULT hr =
        (*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device);
    if (FAILED(hr))
    {
        (*d3d)->Release();
        *d3d = nullptr;
    }
    return hr;
}

// A picture whose texels all differ from their neighbours.
inline std::vector<uint32_t> Pattern(UINT width, UINT height, uint32_t seed = 1, bool opaque = true)
{
    std::vector<uint32_t> p(size_t(width) * height);
    uint32_t x = seed * 2654435761u + 12345;
    for (uint32_t& t : p)
    {
        x = x * 1664525u + 1013904223u;
        t = opaque ? (x >> 8) | 0xFF000000u : x;
    }
    return p;
}

inline Bytes RandomBytes(size_t n, uint32_t seed)
{
    Bytes b(n);
    uint32_t x = seed;
    for (uint8_t& v : b)
    {
        x = x * 1664525u + 1013904223u;
        v = uint8_t(x >> 24);
    }
    return b;
}

// DDS through our writer: planes face by face, level by level, each
// filled by `fill` (face, level, bytes).
template <class Fill>
Bytes Dds(D3DFORMAT format, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth, UINT levels, Fill fill)
{
    d3dx_tex::SaveImage image;
    image.format = format;
    image.type = type;
    image.faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
    image.levels = levels;
    for (UINT f = 0; f < image.faces; ++f)
        for (UINT l = 0; l < levels; ++l)
        {
            d3dx_tex::Plane p{d3dx_tex::LevelSize(width, l),
                              d3dx_tex::LevelSize(height, l),
                              d3dx_tex::LevelSize(depth, l),
                              {}};
            p.bytes.resize(size_t(d3dx_tex::PlaneBytes(format, p.width, p.height, p.depth)));
            fill(f, l, &p.bytes);
            image.planes.push_back(std::move(p));
        }
    Bytes out;
    if (!d3dx_tex::WriteDds(image, &out))
        throw std::runtime_error("DDS fixture");
    return out;
}

inline Bytes DdsRandom(D3DFORMAT format, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth,
                       UINT levels, uint32_t seed = 7)
{
    return Dds(format, type, width, height, depth, levels,
               [seed](UINT f, UINT l, Bytes* b) { *b = RandomBytes(b->size(), seed + f * 100 + l); });
}

inline void Put16(Bytes* b, uint32_t v)
{
    d3dx_tex::Put16(b, v);
}
inline void Put32(Bytes* b, uint32_t v)
{
    d3dx_tex::Put32(b, v);
}

// TGA: the 18-byte header, a colour map of 24-bit entries when given, the
// pixel bytes as given.
inline Bytes Tga(uint8_t type, uint8_t bits, UINT width, UINT height, uint8_t descriptor, const Bytes& pixels,
                 const std::vector<uint32_t>& map = {})
{
    Bytes b;
    b.push_back(0);
    b.push_back(map.empty() ? 0 : 1);
    b.push_back(type);
    Put16(&b, 0);
    Put16(&b, uint32_t(map.size()));
    b.push_back(map.empty() ? 0 : 24);
    Put16(&b, 0);
    Put16(&b, 0);
    Put16(&b, width);
    Put16(&b, height);
    b.push_back(bits);
    b.push_back(descriptor);
    for (uint32_t c : map)
    {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
        b.push_back(uint8_t(c >> 16));
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// The pixel bytes of a true-colour TGA of `bytes` per texel, rows bottom
// first unless topFirst, optionally run-length packed (a run for each
// repeated texel, raw packets otherwise).
inline Bytes TgaPixels(const std::vector<uint32_t>& picture, UINT width, UINT height, UINT bytes,
                       bool topFirst, bool rle)
{
    std::vector<uint32_t> order;
    for (UINT y = 0; y < height; ++y)
    {
        const UINT row = topFirst ? y : height - 1 - y;
        order.insert(order.end(), picture.begin() + size_t(row) * width,
                     picture.begin() + size_t(row + 1) * width);
    }
    auto texel = [bytes](Bytes* b, uint32_t c)
    {
        for (UINT k = 0; k < bytes; ++k)
            b->push_back(uint8_t(c >> (8 * k)));
    };
    Bytes b;
    if (!rle)
    {
        for (uint32_t c : order)
            texel(&b, c);
        return b;
    }
    for (size_t i = 0; i < order.size();)
    {
        size_t run = 1;
        while (i + run < order.size() && run < 128 && order[i + run] == order[i])
            ++run;
        if (run > 1)
        {
            b.push_back(uint8_t(0x80 | (run - 1)));
            texel(&b, order[i]);
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < order.size() && raw < 128 &&
               (i + raw + 1 >= order.size() || order[i + raw] != order[i + raw + 1]))
            ++raw;
        b.push_back(uint8_t(raw - 1));
        for (size_t k = 0; k < raw; ++k)
            texel(&b, order[i + k]);
        i += raw;
    }
    return b;
}

// BMP with a 40-byte header: `bits` 8 (palette given), 24 or 32; rows
// bottom first unless topFirst; rows given as bytes without padding.
inline Bytes Bmp(UINT bits, int32_t width, int32_t height, const std::vector<uint32_t>& palette,
                 const std::vector<Bytes>& rows)
{
    Bytes b{'B', 'M'};
    const uint32_t offset = 14 + 40 + uint32_t(palette.size()) * 4;
    const uint32_t rowBytes = (uint32_t(width) * bits + 31) / 32 * 4;
    Put32(&b, offset + rowBytes * uint32_t(rows.size()));
    Put32(&b, 0);
    Put32(&b, offset);
    Put32(&b, 40);
    Put32(&b, uint32_t(width));
    Put32(&b, uint32_t(height));
    Put16(&b, 1);
    Put16(&b, bits);
    Put32(&b, 0);
    Put32(&b, rowBytes * uint32_t(rows.size()));
    Put32(&b, 2835);
    Put32(&b, 2835);
    Put32(&b, uint32_t(palette.size()));
    Put32(&b, 0);
    for (uint32_t c : palette)
        Put32(&b, c & 0xFFFFFF);
    for (const Bytes& r : rows)
    {
        Bytes padded = r;
        padded.resize(rowBytes, 0);
        b.insert(b.end(), padded.begin(), padded.end());
    }
    return b;
}

// PNG through libpng: format one of PNG_FORMAT_BGRA, PNG_FORMAT_BGR,
// PNG_FORMAT_GRAY; the picture's texels are reduced to it.
inline Bytes Png(const std::vector<uint32_t>& picture, UINT width, UINT height, png_uint_32 format)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = format;
    Bytes pixels;
    for (uint32_t c : picture)
    {
        if (format == PNG_FORMAT_GRAY)
        {
            pixels.push_back(uint8_t(c >> 16));
            continue;
        }
        pixels.push_back(uint8_t(c));
        pixels.push_back(uint8_t(c >> 8));
        pixels.push_back(uint8_t(c >> 16));
        if (format == PNG_FORMAT_BGRA)
            pixels.push_back(uint8_t(c >> 24));
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("PNG fixture");
    Bytes out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("PNG fixture");
    out.resize(size);
    return out;
}

// JPEG through libjpeg-turbo at the given quality, colour or grey.
inline Bytes Jpeg(const std::vector<uint32_t>& picture, UINT width, UINT height, bool grey, int quality = 90)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(size_t(width) * 3);
    while (info.next_scanline < height)
    {
        const uint32_t* src = &picture[size_t(info.next_scanline) * width];
        for (UINT x = 0; x < width; ++x)
        {
            if (grey)
                row[x] = uint8_t(src[x] >> 16);
            else
            {
                row[3 * x] = uint8_t(src[x] >> 16);
                row[3 * x + 1] = uint8_t(src[x] >> 8);
                row[3 * x + 2] = uint8_t(src[x]);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}
} // namespace texfix
