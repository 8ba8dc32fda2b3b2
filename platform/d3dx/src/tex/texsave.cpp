// Saving textures and surfaces. The file is made in memory first; it is
// then written under a name of its own beside the target and renamed into
// place, so a failed save leaves no half-written file and no damaged old
// one. File names are the system's (GBK, either separator) and reach the
// disk through the platform's file-name layer.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "codepage.h"
#include "d3dx9tex.h"
#include "texfile.h"
#include "windiskname.h"

namespace d3dx_tex
{
namespace
{
// Copies locked memory of the given pitches into a tight plane.
void CopyOut(const uint8_t* bits, size_t pitch, size_t slicePitch, D3DFORMAT format, Plane* p)
{
    // The result needs no check here, because ReadSurface and the volume branch of ReadTexture
    // both turn away a format FormatInfoOf does not know before they get this far.
    FormatInfo info;
    FormatInfoOf(format, &info);
    const size_t row = size_t(RowBytes(format, p->width));
    // Rows are counted in blocks and rounded up: a height of 5 with blocks of 4 gives (5 + 3) / 4
    // = 2 rows, and with a block size of 1 the count is the height itself.
    const size_t rows = (p->height + info.blockSize - 1) / info.blockSize;
    p->bytes.resize(row * rows * p->depth);
    uint8_t* dst = p->bytes.data();
    // The destination moves on by the row's own bytes while the source moves by its pitches, which
    // drops any padding at the end of rows and slices.
    for (UINT z = 0; z < p->depth; ++z)
        for (size_t y = 0; y < rows; ++y, dst += row)
            std::memcpy(dst, bits + z * slicePitch + y * pitch, row);
}

// The caller sets the plane's width, height and depth first, since CopyOut sizes the bytes from
// them. A failed lock leaves the plane untouched, so the call can be repeated on another surface.
HRESULT ReadRect(IDirect3DSurface9* surface, D3DFORMAT format, Plane* p)
{
    D3DLOCKED_RECT locked;
    HRESULT hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
        return hr;
    // A slice pitch of 0 is enough because a surface's plane has depth 1, so the slice index stays
    // 0.
    CopyOut(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), 0, format, p);
    surface->UnlockRect();
    return D3D_OK;
}

// A surface that cannot be locked (a render target, a back buffer) is
// copied into one that can.
HRESULT ReadSurface(IDirect3DSurface9* surface, Plane* p, D3DFORMAT* format)
{
    D3DSURFACE_DESC desc;
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    // The format is tested before any lock, since CopyOut relies on it being known.
    FormatInfo info;
    if (!FormatInfoOf(desc.Format, &info))
        return D3DERR_INVALIDCALL;
    *format = desc.Format;
    *p = Plane{desc.Width, desc.Height, 1, {}};
    // A failure here is not final; it only leads to the copy below.
    if (SUCCEEDED(ReadRect(surface, desc.Format, p)))
        return D3D_OK;
    // GetDevice adds a reference, which is given back at the end on every path that got one.
    IDirect3DDevice9* device = nullptr;
    if (FAILED(surface->GetDevice(&device)) || !device)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* copy = nullptr;
    // The copy has the source's size and format, so StretchRect moves texels one to one. It is in
    // the default pool because StretchRect requires that of its destination.
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_DEFAULT, &copy,
                                             nullptr);
    // Each step runs only if the one before it succeeded, so all outcomes meet at the releases
    // below.
    if (SUCCEEDED(hr))
        hr = device->StretchRect(surface, nullptr, copy, nullptr, D3DTEXF_NONE);
    if (SUCCEEDED(hr))
        hr = ReadRect(copy, desc.Format, p);
    // Still null if the creation failed.
    if (copy)
        copy->Release();
    device->Release();
    return FAILED(hr) ? D3DERR_INVALIDCALL : D3D_OK;
}

// Planes are stored face by face, and within a face from the largest level down, so a plane's
// index is face * levels + level: with 3 levels, face 2 level 1 is plane 7. On failure the image
// may be partly filled and must not be used.
HRESULT ReadTexture(IDirect3DBaseTexture9* texture, bool allLevels, SaveImage* image)
{
    const D3DRESOURCETYPE type = texture->GetType();
    const UINT levels = allLevels ? texture->GetLevelCount() : 1;
    image->type = type;
    image->levels = levels;
    image->planes.clear();
    // Volume levels are not surfaces, so they are locked as boxes here and do not go through
    // ReadSurface.
    if (type == D3DRTYPE_VOLUMETEXTURE)
    {
        auto* t = static_cast<IDirect3DVolumeTexture9*>(texture);
        image->faces = 1;
        for (UINT l = 0; l < levels; ++l)
        {
            D3DVOLUME_DESC desc;
            D3DLOCKED_BOX locked;
            HRESULT hr = t->GetLevelDesc(l, &desc);
            if (SUCCEEDED(hr))
                hr = t->LockBox(l, &locked, nullptr, D3DLOCK_READONLY);
            if (FAILED(hr))
                return hr;
            FormatInfo info;
            if (!FormatInfoOf(desc.Format, &info))
            {
                // The box is already locked at this point, so this early return has to unlock it.
                t->UnlockBox(l);
                return D3DERR_INVALIDCALL;
            }
            image->format = desc.Format;
            Plane p{desc.Width, desc.Height, desc.Depth, {}};
            CopyOut(static_cast<const uint8_t*>(locked.pBits), size_t(locked.RowPitch),
                    size_t(locked.SlicePitch), desc.Format, &p);
            t->UnlockBox(l);
            image->planes.push_back(std::move(p));
        }
        return D3D_OK;
    }
    if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE)
        return D3DERR_INVALIDCALL;
    // Without all levels a cube texture gives just face 0, the positive X face, as a single
    // picture has no room for the others.
    image->faces = type == D3DRTYPE_CUBETEXTURE && allLevels ? 6 : 1;
    for (UINT face = 0; face < image->faces; ++face)
        for (UINT l = 0; l < levels; ++l)
        {
            IDirect3DSurface9* surface = nullptr;
            HRESULT hr = type == D3DRTYPE_TEXTURE
                             ? static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(l, &surface)
                             : static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(
                                   D3DCUBEMAP_FACES(face), l, &surface);
            if (FAILED(hr))
                return hr;
            Plane p;
            hr = ReadSurface(surface, &p, &image->format);
            // Released before the result is looked at, so a failed read does not leak the
            // reference.
            surface->Release();
            if (FAILED(hr))
                return hr;
            image->planes.push_back(std::move(p));
        }
    return D3D_OK;
}

// The first picture of an image as a picture file.
HRESULT Encode(D3DXIMAGE_FILEFORMAT fileFormat, const SaveImage& image, std::vector<uint8_t>* bytes)
{
    // DDS takes all the planes in their own format; the other file formats need one decoded
    // picture.
    if (fileFormat == D3DXIFF_DDS)
        return WriteDds(image, bytes) ? D3D_OK : D3DERR_INVALIDCALL;
    // A copy, because it is cut down below while the image is const. There must be at least one
    // plane, or at() throws.
    Plane first = image.planes.at(0);
    first.depth = 1;
    // Slices lie one after another, so cutting the bytes to the size of one slice keeps slice 0 of
    // a volume.
    first.bytes.resize(size_t(PlaneBytes(image.format, first.width, first.height)));
    Argb picture;
    if (!Decode(image.format, first, &picture))
        return D3DERR_INVALIDCALL;
    // Decided by the format alone, so a texture whose texels are all opaque still counts as having
    // alpha if its format does.
    const bool alpha = HasAlpha(image.format);
    const bool grey = image.format == D3DFMT_L8;
    bool ok = false;
    switch (fileFormat)
    {
    case D3DXIFF_BMP:
    case D3DXIFF_DIB: // the same file
        ok = WriteBmp(picture, alpha, grey, bytes);
        break;
    case D3DXIFF_TGA:
        ok = WriteTga(picture, alpha, grey, bytes);
        break;
    case D3DXIFF_PNG:
        ok = WritePng(picture, alpha, grey, bytes);
        break;
    case D3DXIFF_JPG:
        ok = WriteJpeg(picture, grey, bytes);
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

bool Savable(D3DXIMAGE_FILEFORMAT f)
{
    return f == D3DXIFF_BMP || f == D3DXIFF_DIB || f == D3DXIFF_TGA || f == D3DXIFF_PNG || f == D3DXIFF_DDS ||
           f == D3DXIFF_JPG;
}

HRESULT WriteFile(const char* name, const std::vector<uint8_t>& bytes)
{
    // Either separator names a folder; a backslash that is a GBK trail byte
    // belongs to its character.
    const std::string target = codepage::BackslashesToSlashes(name);
    // The process id keeps two processes saving the same target apart: "a/b.png" in process 42
    // goes through "a/b.png.~42.tmp". Being in the same folder, it can be renamed without crossing
    // file systems.
    const std::string temp = target + ".~" + std::to_string(::getpid()) + ".tmp";
    std::FILE* f = platform_win::DiskFOpen(temp.c_str(), "wb");
    if (!f)
        return E_FAIL;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, since buffered data may only fail to reach the disk here.
    ok = std::fclose(f) == 0 && ok;
    if (ok && platform_win::DiskRename(temp.c_str(), target.c_str()) == 0)
        return D3D_OK;
    // Reached when either the write or the rename failed; the target has not been replaced.
    platform_win::DiskRemove(temp.c_str());
    return E_FAIL;
}
} // namespace
} // namespace d3dx_tex

using namespace d3dx_tex;

HRESULT D3DXSaveTextureToFileA(const char* file, D3DXIMAGE_FILEFORMAT fileFormat,
                               IDirect3DBaseTexture9* texture, const PALETTEENTRY*)
{
    if (!file || !*file || !texture || !Savable(fileFormat))
        return D3DERR_INVALIDCALL;
    SaveImage image;
    // Only DDS asks for all levels and faces; the rest read level 0.
    HRESULT hr = ReadTexture(texture, fileFormat == D3DXIFF_DDS, &image);
    if (FAILED(hr))
        return hr;
    std::vector<uint8_t> bytes;
    hr = Encode(fileFormat, image, &bytes);
    // The disk is not touched until the whole file has been encoded.
    return FAILED(hr) ? hr : WriteFile(file, bytes);
}

HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT fileFormat, IDirect3DSurface9* surface,
                               const PALETTEENTRY*, const RECT* sourceRect)
{
    if (!file || !*file || !surface || !Savable(fileFormat))
        return D3DERR_INVALIDCALL;
    SaveImage image;
    // One plane is made by hand; the type, faces and levels keep SaveImage's defaults.
    image.planes.resize(1);
    HRESULT hr = ReadSurface(surface, &image.planes[0], &image.format);
    if (FAILED(hr))
        return hr;
    if (sourceRect)
    {
        // Only the whole surface is saved; a rectangle must cover it.
        const Plane& p = image.planes[0];
        // The check follows the read because it needs the plane's size: for a 64 by 32 surface
        // only {0, 0, 64, 32} passes.
        if (sourceRect->left != 0 || sourceRect->top != 0 || sourceRect->right != int32_t(p.width) ||
            sourceRect->bottom != int32_t(p.height))
            return D3DERR_INVALIDCALL;
    }
    std::vector<uint8_t> bytes;
    hr = Encode(fileFormat, image, &bytes);
    return FAILED(hr) ? hr : WriteFile(file, bytes);
}
