#pragma once
// D3DX 9 texture files, declared and written by us: image information, the
// creation of 2D, volume and cube textures from a file in memory, and saving
// textures and surfaces to files. They work on any device of our layer
// through its Direct3D 9 interfaces.
//
// Files read: DDS (2D, volume and cube; DXT1 to DXT5 and the uncompressed
// formats), TGA (true-colour, grey and colour-mapped, plain and RLE, either
// origin), BMP (1, 4 and 8-bit palettised, 16, 24 and 32 bits, not
// run-length packed), PNG and JPEG (grey or colour; a file that ends early
// is refused). Files written: BMP (and DIB), TGA, PNG, JPEG and DDS.
//
// Every field of a file is checked against its length before use: a bad
// file answers D3DXERR_INVALIDDATA and nothing is created.
#include "d3d9.h"
#include "d3dx9effect.h" // D3DXERR_INVALIDDATA, shared with the effects

// Width, height, depth, levels, format or filter "take what the file has".
constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
// Mip levels: as many as the file carries.
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
// Format: the file's own.
constexpr D3DFORMAT D3DFMT_FROM_FILE = D3DFORMAT(0xFFFFFFFDu);

// Filters. The low byte names the filter; the high bits (mirroring, dither,
// sRGB) are accepted and not used. Honoured: NONE (no scaling: the image is
// cropped or padded with transparent black), POINT; every other filter is
// a box filter.
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_MIRROR_U = 1u << 16;
constexpr DWORD D3DX_FILTER_MIRROR_V = 2u << 16;
constexpr DWORD D3DX_FILTER_MIRROR_W = 4u << 16;
constexpr DWORD D3DX_FILTER_MIRROR = 7u << 16;
constexpr DWORD D3DX_FILTER_DITHER = 1u << 19;
constexpr DWORD D3DX_FILTER_SRGB_IN = 1u << 21;
constexpr DWORD D3DX_FILTER_SRGB_OUT = 2u << 21;
constexpr DWORD D3DX_FILTER_SRGB = 3u << 21;

enum D3DXIMAGE_FILEFORMAT : uint32_t
{
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO
{
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY
{
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// Reads what a file holds without decoding its pixels. Format is the
// file's own (D3DFMT_P8 for a palettised file, D3DFMT_R8G8B8 for 24-bit
// colour); a 2D file has depth 1.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

// Width, height and format 0, D3DX_DEFAULT or D3DX_DEFAULT_NONPOW2 take the
// file's own; other values scale or convert. Mip levels 0 or D3DX_DEFAULT
// make the whole chain to 1 x 1, D3DX_FROM_FILE the levels the file
// carries, other counts are cut to the chain; levels the file does not
// carry are made from the one above (box filter, or one texel of each 2 x 2
// block for the mip filters NONE and POINT). A format the device does not
// take is replaced by A8R8G8B8 (X8R8G8B8 when it has no alpha).
//
// Colour key: a non-zero key turns each opaque texel of exactly the key's
// colour (its alpha is not compared) into transparent black, before
// scaling; a file format without alpha then becomes its counterpart with
// alpha. A DXT file kept as DXT keeps its blocks and is not keyed.
//
// info receives the file's information; palette (256 entries) the file's
// palette when it has one. Textures are never palettised here. A
// D3DPOOL_DEFAULT texture is filled through a system-memory copy and
// UpdateTexture.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);
// As above, for a volume file (a 2D file is a volume of depth 1).
HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                                  UINT width, UINT height, UINT depth, UINT mipLevels,
                                                  DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                                  DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                                  PALETTEENTRY* palette, IDirect3DVolumeTexture9** texture);
// As above, for a cube file (six faces); size is the edge length. A 2D
// file is refused.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                                UINT edge, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                                PALETTEENTRY* palette, IDirect3DCubeTexture9** texture);

// Saves a texture (2D, volume or cube) or a surface whole. DDS keeps the
// format and every level and face; BMP (and DIB, the same file), TGA and
// PNG save level 0 (the first face, the first slice) as 32-bit colour with
// alpha when the format has alpha, 24-bit otherwise, and 8-bit grey for
// L8; JPEG saves level 0 as colour (quality 95, alpha dropped) or grey for
// L8. The other file formats answer D3DERR_INVALIDCALL. The file
// is written beside its final name and then renamed into place, so a
// failure (E_FAIL when the disk refuses) leaves an existing file as it
// was. The palette is not used (textures here are never palettised); a
// source rectangle must cover the whole surface. A surface that cannot be
// locked (a render target, a back buffer) is read through a copy made with
// StretchRect; a texture level in D3DPOOL_DEFAULT without D3DUSAGE_DYNAMIC
// cannot be read back and answers D3DERR_INVALIDCALL.
HRESULT D3DXSaveTextureToFileA(const char* file, D3DXIMAGE_FILEFORMAT fileFormat,
                               IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette);
HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT fileFormat, IDirect3DSurface9* surface,
                               const PALETTEENTRY* palette, const RECT* sourceRect);
