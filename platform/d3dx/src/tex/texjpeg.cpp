// JPEG files through libjpeg-turbo. libjpeg reports a fatal error by
// calling error_exit, which must not return: ours jumps back to the reader,
// whose frame holds only plain values at that point (the picture's bytes
// belong to the caller's vector, made before the jump point).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "texfile.h"

namespace d3dx_tex
{
namespace
{
struct Errors
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

// Nothing is printed. A file that ends early is refused (libjpeg would fill
// the rest with grey); other damage is decoded as well as it can be, as
// other readers of the format do.
void Warn(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        Fail(info);
}

void Quiet(j_common_ptr) {}

// Decodes into `bytes` (B, G, R, A per texel) unless only the header is
// asked for.
bool Decode(const uint8_t* data, size_t size, Read what, UINT* width, UINT* height, bool* grey,
            std::vector<uint8_t>* bytes)
{
    jpeg_decompress_struct info;
    Errors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = Fail;
    errors.mgr.output_message = Quiet;
    errors.mgr.emit_message = Warn;
    if (setjmp(errors.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        !SizeAllowed(info.image_width, info.image_height) ||
        (info.num_components != 1 && info.num_components != 3))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *width = info.image_width;
    *height = info.image_height;
    *grey = info.num_components == 1;
    if (what == Read::Info)
    {
        jpeg_destroy_decompress(&info);
        return true;
    }
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    bytes->resize(size_t(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = bytes->data() + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
} // namespace

bool ReadJpeg(const uint8_t* data, size_t size, Read what, FileImage* image)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return false;
    UINT width = 0, height = 0;
    bool grey = false;
    Plane plane;
    if (!Decode(data, size, what, &width, &height, &grey, &plane.bytes))
        return false;
    image->info = D3DXIMAGE_INFO{
        width, height, 1, 1, grey ? D3DFMT_L8 : D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_JPG};
    image->format = D3DFMT_A8R8G8B8;
    image->faces = 1;
    image->levels = 1;
    image->planes.clear();
    if (what == Read::Pixels)
    {
        plane.width = width;
        plane.height = height;
        image->planes.push_back(std::move(plane));
    }
    return true;
}

bool WriteJpeg(const Argb& picture, bool grey, std::vector<uint8_t>* out)
{
    if (picture.width == 0 || picture.height == 0)
        return false;
    jpeg_compress_struct info;
    Errors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = Fail;
    errors.mgr.output_message = Quiet;
    // libjpeg owns the output buffer until it is copied out below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump))
    {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    // The picture's texels are B, G, R, A bytes; alpha has no place in the
    // file.
    info.input_components = grey ? 1 : 4;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(grey ? picture.width : 0);
    for (UINT y = 0; y < picture.height; ++y)
    {
        const uint32_t* texels = picture.pixels.data() + size_t(y) * picture.width;
        JSAMPROW line;
        if (grey)
        {
            // Grey pictures keep their level in every colour byte.
            for (UINT x = 0; x < picture.width; ++x)
                row[x] = uint8_t(texels[x] & 0xFF);
            line = row.data();
        }
        else
        {
            line = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(texels));
        }
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out->assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}
} // namespace d3dx_tex
