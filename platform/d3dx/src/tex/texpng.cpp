// PNG files through libpng's simplified interface, which reads from and
// writes to memory and reports errors by result rather than by long jump.
#include <png.h>

#include "texfile.h"

namespace d3dx_tex
{
bool ReadPng(const uint8_t* data, size_t size, Read what, FileImage* image)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size))
        return false;
    if (png.width == 0 || png.height == 0 || !SizeAllowed(png.width, png.height))
    {
        png_image_free(&png);
        return false;
    }
    D3DFORMAT own;
    const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
    if (png.format & PNG_FORMAT_FLAG_COLORMAP)
        own = D3DFMT_P8;
    else if (png.format & PNG_FORMAT_FLAG_COLOR)
        own = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    else
        own = alpha ? D3DFMT_A8L8 : D3DFMT_L8;
    image->info = D3DXIMAGE_INFO{png.width, png.height, 1, 1, own, D3DRTYPE_TEXTURE, D3DXIFF_PNG};
    image->format = D3DFMT_A8R8G8B8;
    image->faces = 1;
    image->levels = 1;
    image->planes.clear();
    image->paletteAlpha = own == D3DFMT_P8 && alpha;
    if (what == Read::Info)
    {
        png_image_free(&png);
        return true;
    }
    png.format = PNG_FORMAT_BGRA;
    Plane plane{png.width, png.height, 1, std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, plane.bytes.data(), 0, nullptr))
    {
        png_image_free(&png);
        return false;
    }
    image->planes.push_back(std::move(plane));
    return true;
}

bool WritePng(const Argb& picture, bool alpha, bool grey, std::vector<uint8_t>* out)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = picture.width;
    png.height = picture.height;
    // The picture's texels are B, G, R, A bytes, written as they are with
    // alpha; without alpha or in grey they are packed first.
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> packed;
    const void* pixels = picture.pixels.data();
    if (grey || !alpha)
    {
        png.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
        packed.reserve(picture.pixels.size() * (grey ? 1 : 3));
        for (uint32_t c : picture.pixels)
            AppendTexel(&packed, c, false, grey);
        pixels = packed.data();
    }
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(&png, nullptr, &bytes, 0, pixels, 0, nullptr))
        return false;
    out->resize(bytes);
    if (!png_image_write_to_memory(&png, out->data(), &bytes, 0, pixels, 0, nullptr))
        return false;
    out->resize(bytes);
    return true;
}
} // namespace d3dx_tex
