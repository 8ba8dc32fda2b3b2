// Image information and texture creation from files in memory.
//
// A file is read whole first; nothing touches the device until it has
// been accepted. The texture's levels are then made on the CPU in the
// target format: a level the file carries in that format and size is
// copied byte for byte (so a DXT file kept as DXT keeps its blocks); any
// other level is decoded to 8-bit colour, keyed, scaled or made from the
// level above, and encoded. Last, the texture is created and filled; a
// failure on the way releases whatever was created.
#include <algorithm>
#include <cstring>

#include "d3dx9tex.h"
#include "texfile.h"
#include "texscale.h"

namespace d3dx_tex
{
namespace
{
enum class Kind
{
    Flat,
    Volume,
    Cube
};

struct Request
{
    Kind kind;
    UINT width, height, depth, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD filter, mipFilter;
    D3DCOLOR key;
};

bool Given(UINT v)
{
    return v != 0 && v != D3DX_DEFAULT && v != D3DX_DEFAULT_NONPOW2;
}

bool FormatGiven(D3DFORMAT f)
{
    return f != D3DFMT_UNKNOWN && UINT(f) != D3DX_DEFAULT && f != D3DFMT_FROM_FILE;
}

D3DRESOURCETYPE TypeOf(Kind kind)
{
    return kind == Kind::Cube     ? D3DRTYPE_CUBETEXTURE
           : kind == Kind::Volume ? D3DRTYPE_VOLUMETEXTURE
                                  : D3DRTYPE_TEXTURE;
}

// Whether the device's adapter takes the format for that kind of texture.
// Without an answer the creation itself decides.
bool DeviceTakes(IDirect3DDevice9* device, Kind kind, D3DFORMAT format, DWORD usage)
{
    IDirect3D9* d3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS creation{};
    if (FAILED(device->GetDirect3D(&d3d)) || !d3d)
        return true;
    if (FAILED(device->GetCreationParameters(&creation)))
    {
        d3d->Release();
        return true;
    }
    // A device without a display (a window-less back-end) checks against
    // the common desktop format.
    D3DDISPLAYMODE mode{};
    const D3DFORMAT adapterFormat =
        SUCCEEDED(d3d->GetAdapterDisplayMode(creation.AdapterOrdinal, &mode)) ? mode.Format : D3DFMT_X8R8G8B8;
    const HRESULT hr =
        d3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, adapterFormat,
                               usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC), TypeOf(kind), format);
    d3d->Release();
    return SUCCEEDED(hr);
}

// Makes the file fit the kind asked for: a 2D texture from a volume takes
// its first slice, a 2D or volume texture from a cube map its first face.
bool Fit(Kind kind, FileImage* file)
{
    const bool cube = file->info.ResourceType == D3DRTYPE_CUBETEXTURE;
    if (kind == Kind::Cube)
        return cube;
    if (cube)
    {
        file->planes.resize(file->levels);
        file->faces = 1;
    }
    if (kind == Kind::Flat)
        for (Plane& p : file->planes)
            if (p.depth > 1)
            {
                p.bytes.resize(size_t(PlaneBytes(file->format, p.width, p.height)));
                p.depth = 1;
            }
    return true;
}

// The file's first level of one face in 8-bit colour, keyed.
bool TopLevel(const FileImage& file, UINT face, D3DCOLOR key, Argb* out)
{
    if (!Decode(file.format, file.At(face, 0), out))
        return false;
    if (key)
        ApplyColourKey(out, key);
    return true;
}

// The format the texture gets; D3DFMT_UNKNOWN when the device takes none.
D3DFORMAT ChooseFormat(IDirect3DDevice9* device, const Request& r, const FileImage& file, UINT width,
                       UINT height)
{
    D3DFORMAT f = r.format;
    if (!FormatGiven(f))
    {
        f = file.info.Format;
        if (f == D3DFMT_P8)
            f = file.paletteAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        // A keyed picture needs alpha where the key colour occurs.
        if (r.key && !HasAlpha(f) && WithAlpha(f) != f)
        {
            bool present = false;
            FormatInfo info;
            if (FormatInfoOf(file.format, &info) && info.convertible)
                for (UINT face = 0; face < file.faces && !present; ++face)
                {
                    Argb top;
                    present = Decode(file.format, file.At(face, 0), &top) && HasColourKey(top, r.key);
                }
            if (present)
                f = WithAlpha(f);
        }
    }
    FormatInfo info;
    bool usable = FormatInfoOf(f, &info) && (info.convertible || f == file.format);
    // The devices store blocks only for sizes of whole blocks.
    if (usable && IsCompressed(f) && (width % 4 || height % 4))
        usable = false;
    if (usable && DeviceTakes(device, r.kind, f, r.usage))
        return f;
    const D3DFORMAT fallback = usable && !HasAlpha(f) ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    if (DeviceTakes(device, r.kind, fallback, r.usage))
        return fallback;
    return DeviceTakes(device, r.kind, D3DFMT_A8R8G8B8, r.usage) ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
}

// The texture's planes, face by face and level by level. The file's
// pictures that are kept are moved, not copied.
bool MakeLevels(const Request& r, FileImage& file, D3DFORMAT target, UINT width, UINT height, UINT depth,
                UINT levels, std::vector<Plane>* out)
{
    out->assign(size_t(file.faces) * levels, Plane{});
    // Keying works on texels in 8-bit colour, so a format kept as it is is
    // keyed in place when it is 8-bit colour and never when its blocks are
    // kept.
    // Formats that do not convert (the bump-map ones) are never keyed.
    FormatInfo info;
    const bool convertible = FormatInfoOf(target, &info) && info.convertible;
    const bool copyAllowed = target == file.format && (r.key == 0 || IsCompressed(target) ||
                                                       target == D3DFMT_A8R8G8B8 || !convertible);
    for (UINT face = 0; face < file.faces; ++face)
    {
        Argb current;
        bool haveCurrent = false;
        for (UINT l = 0; l < levels; ++l)
        {
            const UINT w = LevelSize(width, l), h = LevelSize(height, l), d = LevelSize(depth, l);
            Plane& made = (*out)[size_t(face) * levels + l];
            const bool fileHas = l < file.levels && file.At(face, l).width == w &&
                                 file.At(face, l).height == h && file.At(face, l).depth == d;
            if (fileHas && copyAllowed)
            {
                made = std::move(file.planes[size_t(face) * file.levels + l]);
                if (r.key && target == D3DFMT_A8R8G8B8)
                    ApplyColourKey(&made, r.key);
                haveCurrent = false;
                continue;
            }
            if (fileHas)
            {
                if (!Decode(file.format, file.At(face, l), &current))
                    return false;
                if (r.key)
                    ApplyColourKey(&current, r.key);
            }
            else if (l == 0)
            {
                Argb top;
                if (!TopLevel(file, face, r.key, &top))
                    return false;
                current = Resample(top, w, h, d, r.filter);
            }
            else
            {
                if (!haveCurrent && !Decode(target, (*out)[size_t(face) * levels + l - 1], &current))
                    return false;
                current = NextLevel(current, r.mipFilter);
            }
            haveCurrent = true;
            if (!Encode(target, current, &made))
                return false;
        }
    }
    return true;
}

// Copies a plane into locked memory of the given pitches.
void CopyIn(const Plane& p, D3DFORMAT format, uint8_t* bits, size_t pitch, size_t slicePitch)
{
    FormatInfo info;
    FormatInfoOf(format, &info);
    const size_t row = size_t(RowBytes(format, p.width));
    const size_t rows = (p.height + info.blockSize - 1) / info.blockSize;
    const uint8_t* src = p.bytes.data();
    for (UINT z = 0; z < p.depth; ++z)
        for (size_t y = 0; y < rows; ++y, src += row)
            std::memcpy(bits + z * slicePitch + y * pitch, src, row);
}

template <class T> void Drop(T*& t)
{
    if (t)
        t->Release();
    t = nullptr;
}

HRESULT Fill(IDirect3DTexture9* t, const std::vector<Plane>& planes, D3DFORMAT format)
{
    for (UINT l = 0; l < planes.size(); ++l)
    {
        D3DLOCKED_RECT locked;
        HRESULT hr = t->LockRect(l, &locked, nullptr, 0);
        if (FAILED(hr))
            return hr;
        CopyIn(planes[l], format, static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch), 0);
        t->UnlockRect(l);
    }
    return D3D_OK;
}

HRESULT Fill(IDirect3DVolumeTexture9* t, const std::vector<Plane>& planes, D3DFORMAT format)
{
    for (UINT l = 0; l < planes.size(); ++l)
    {
        D3DLOCKED_BOX locked;
        HRESULT hr = t->LockBox(l, &locked, nullptr, 0);
        if (FAILED(hr))
            return hr;
        CopyIn(planes[l], format, static_cast<uint8_t*>(locked.pBits), size_t(locked.RowPitch),
               size_t(locked.SlicePitch));
        t->UnlockBox(l);
    }
    return D3D_OK;
}

HRESULT Fill(IDirect3DCubeTexture9* t, const std::vector<Plane>& planes, D3DFORMAT format)
{
    const UINT levels = UINT(planes.size() / 6);
    for (UINT face = 0; face < 6; ++face)
        for (UINT l = 0; l < levels; ++l)
        {
            D3DLOCKED_RECT locked;
            HRESULT hr = t->LockRect(D3DCUBEMAP_FACES(face), l, &locked, nullptr, 0);
            if (FAILED(hr))
                return hr;
            CopyIn(planes[size_t(face) * levels + l], format, static_cast<uint8_t*>(locked.pBits),
                   size_t(locked.Pitch), 0);
            t->UnlockRect(D3DCUBEMAP_FACES(face), l);
        }
    return D3D_OK;
}

HRESULT Make(IDirect3DDevice9* device, UINT w, UINT, UINT, UINT levels, DWORD usage, D3DFORMAT f,
             D3DPOOL pool, IDirect3DCubeTexture9** t)
{
    return device->CreateCubeTexture(w, levels, usage, f, pool, t, nullptr);
}

HRESULT Make(IDirect3DDevice9* device, UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT f,
             D3DPOOL pool, IDirect3DVolumeTexture9** t)
{
    return device->CreateVolumeTexture(w, h, d, levels, usage, f, pool, t, nullptr);
}

HRESULT Make(IDirect3DDevice9* device, UINT w, UINT h, UINT, UINT levels, DWORD usage, D3DFORMAT f,
             D3DPOOL pool, IDirect3DTexture9** t)
{
    return device->CreateTexture(w, h, levels, usage, f, pool, t, nullptr);
}

// Creates the texture and fills it: directly when it can be locked,
// otherwise through a system-memory texture and UpdateTexture.
template <class T>
HRESULT Upload(IDirect3DDevice9* device, const Request& r, UINT w, UINT h, UINT d, UINT levels,
               D3DFORMAT format, const std::vector<Plane>& planes, T** out)
{
    const bool staged = r.pool == D3DPOOL_DEFAULT && !(r.usage & D3DUSAGE_DYNAMIC);
    T* fill = nullptr;
    HRESULT hr = Make(device, w, h, d, levels, staged ? 0 : r.usage, format,
                      staged ? D3DPOOL_SYSTEMMEM : r.pool, &fill);
    if (FAILED(hr))
        return hr;
    hr = Fill(fill, planes, format);
    if (FAILED(hr) || !staged)
    {
        if (FAILED(hr))
            Drop(fill);
        *out = fill;
        return hr;
    }
    T* final = nullptr;
    hr = Make(device, w, h, d, levels, r.usage, format, r.pool, &final);
    if (SUCCEEDED(hr))
        hr = device->UpdateTexture(fill, final);
    Drop(fill);
    if (FAILED(hr))
        Drop(final);
    *out = final;
    return hr;
}

template <class T>
HRESULT Create(IDirect3DDevice9* device, const void* data, UINT size, const Request& r, D3DXIMAGE_INFO* info,
               PALETTEENTRY* palette, T** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !data || size == 0)
        return D3DERR_INVALIDCALL;
    FileImage file;
    if (!ReadImage(static_cast<const uint8_t*>(data), size, Read::Pixels, &file))
        return D3DXERR_INVALIDDATA;
    const D3DXIMAGE_INFO own = file.info;
    if (!Fit(r.kind, &file))
        return D3DXERR_INVALIDDATA;
    const UINT width = Given(r.width) ? r.width : own.Width;
    const UINT height = r.kind == Kind::Cube ? width : Given(r.height) ? r.height : own.Height;
    const UINT depth = r.kind != Kind::Volume ? 1 : Given(r.depth) ? r.depth : own.Depth;
    if (!SizeAllowed(width, height, depth))
        return D3DERR_INVALIDCALL;
    const UINT chain = ChainLength(width, height, depth);
    UINT levels = chain;
    if (r.levels == D3DX_FROM_FILE)
        levels = std::min(file.levels, chain);
    else if (Given(r.levels))
        levels = std::min(r.levels, chain);
    const D3DFORMAT format = ChooseFormat(device, r, file, width, height);
    if (format == D3DFMT_UNKNOWN)
        return D3DERR_NOTAVAILABLE;
    std::vector<Plane> planes;
    FormatInfo kept;
    if (!MakeLevels(r, file, format, width, height, depth, levels, &planes))
    {
        // A format that does not convert can be kept as it is, not scaled
        // or given levels the file lacks.
        return FormatInfoOf(file.format, &kept) && !kept.convertible ? D3DERR_NOTAVAILABLE
                                                                     : D3DXERR_INVALIDDATA;
    }
    file.planes.clear(); // the file's pictures are no longer needed
    const HRESULT hr = Upload(device, r, width, height, depth, levels, format, planes, texture);
    if (FAILED(hr))
        return hr;
    if (info)
        *info = own;
    if (palette && file.hasPalette)
        std::copy(std::begin(file.palette), std::end(file.palette), palette);
    return D3D_OK;
}
} // namespace
} // namespace d3dx_tex

using namespace d3dx_tex;

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info)
{
    if (!data || size == 0 || !info)
        return D3DERR_INVALIDCALL;
    FileImage file;
    if (!ReadImage(static_cast<const uint8_t*>(data), size, Read::Info, &file))
        return D3DXERR_INVALIDDATA;
    *info = file.info;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture)
{
    const Request r{Kind::Flat, width, height, 1,         mipLevels, usage,
                    format,     pool,  filter, mipFilter, colorKey};
    return Create(device, data, size, r, info, palette, texture);
}

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                                  UINT width, UINT height, UINT depth, UINT mipLevels,
                                                  DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                                  DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                                  PALETTEENTRY* palette, IDirect3DVolumeTexture9** texture)
{
    const Request r{Kind::Volume, width, height, depth,     mipLevels, usage,
                    format,       pool,  filter, mipFilter, colorKey};
    return Create(device, data, size, r, info, palette, texture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                                UINT edge, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                                PALETTEENTRY* palette, IDirect3DCubeTexture9** texture)
{
    const Request r{Kind::Cube, edge, edge, 1, mipLevels, usage, format, pool, filter, mipFilter, colorKey};
    return Create(device, data, size, r, info, palette, texture);
}
