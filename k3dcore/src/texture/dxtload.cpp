// 2D textures from file data, with a direct path for DDS files of DXT
// blocks: the blocks are copied level by level into the texture, without
// D3DX decoding anything.
//
// The file is outside input: the header's sizes, level count and the
// data's length are checked, in 64 bits, before anything is created or
// copied; a file that fails a check is left to D3DX, which refuses what it
// cannot read.
#include <algorithm>
#include <cstring>

#include "k3ddevice.h"
#include "k3dtexture.h"

namespace k3d
{
namespace
{
constexpr uint32_t kMagic = 0x20534444;    // "DDS "
constexpr uint32_t kMipMapCount = 0x20000; // DDSD_MIPMAPCOUNT
constexpr size_t kHeaderEnd = 128;         // the magic and the 124-byte header

uint32_t Word(const uint8_t* data, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

D3DFORMAT FourCC(char a, char b, char c, char d)
{
    return D3DFORMAT(uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
                     uint32_t(uint8_t(d)) << 24);
}

struct DxtFile
{
    UINT width;
    UINT height;
    UINT levels;
    D3DFORMAT format;
    uint32_t blockBytes;
};

// The bytes of a level of w x h pixels: whole 4 x 4 blocks, at least one.
uint64_t LevelBytes(uint64_t w, uint64_t h, uint32_t blockBytes)
{
    return std::max<uint64_t>(1, (w + 3) / 4) * std::max<uint64_t>(1, (h + 3) / 4) * blockBytes;
}

// The levels of a full chain down to 1 x 1.
UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT n = std::max(width, height); n > 1; n /= 2)
        ++levels;
    return levels;
}

// The header's description when the file is one the path takes and the
// request fits it; false otherwise.
bool ReadDxtFile(const uint8_t* data, UINT size, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                 DxtFile* out)
{
    if (size < kHeaderEnd || Word(data, 0) != kMagic || Word(data, 4) < 124 || Word(data, 76) != 32)
        return false;
    const UINT fileHeight = Word(data, 12), fileWidth = Word(data, 16);
    const D3DFORMAT fourCC = D3DFORMAT(Word(data, 84));
    if ((width && width != fileWidth) || (height && height != fileHeight) || (format && format != fourCC))
        return false;
    if (fileWidth == 0 || fileHeight == 0 || fileWidth % 4 || fileHeight % 4)
        return false;
    uint32_t blockBytes;
    if (fourCC == FourCC('D', 'X', 'T', '1'))
        blockBytes = 8;
    else if (fourCC == FourCC('D', 'X', 'T', '2') || fourCC == FourCC('D', 'X', 'T', '3') ||
             fourCC == FourCC('D', 'X', 'T', '4') || fourCC == FourCC('D', 'X', 'T', '5'))
        blockBytes = 16;
    else
        return false;
    if (Word(data, 112) != 0) // a cube map or a volume
        return false;
    UINT levels = 1;
    if (Word(data, 8) & kMipMapCount)
        levels = std::max<UINT>(1, Word(data, 28));
    // More levels than the chain has is no file of this kind.
    if (levels > FullChain(fileWidth, fileHeight))
        return false;
    if (mipLevels != 0 && mipLevels <= levels)
        levels = mipLevels;
    uint64_t need = kHeaderEnd;
    for (UINT i = 0, w = fileWidth, h = fileHeight; i < levels;
         ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        need += LevelBytes(w, h, blockBytes);
    if (need > size)
        return false;
    *out = {fileWidth, fileHeight, levels, fourCC, blockBytes};
    return true;
}

// Each level locked in turn and filled with its blocks, one row of blocks
// at a time at the level's pitch.
HRESULT FillLevels(IDirect3DTexture9* texture, const uint8_t* blocks, const DxtFile& file)
{
    for (UINT i = 0, w = file.width, h = file.height; i < file.levels;
         ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
    {
        const size_t rowBytes = size_t(std::max(1u, (w + 3) / 4)) * file.blockBytes;
        const size_t rows = std::max(1u, (h + 3) / 4);
        D3DLOCKED_RECT locked;
        const HRESULT hr = texture->LockRect(i, &locked, nullptr, 0);
        if (FAILED(hr))
            return hr;
        if (!locked.pBits || size_t(std::max(locked.Pitch, 0)) < rowBytes)
        {
            texture->UnlockRect(i);
            return E_FAIL;
        }
        for (size_t row = 0; row < rows; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * size_t(locked.Pitch),
                        blocks + row * rowBytes, rowBytes);
        texture->UnlockRect(i);
        blocks += rows * rowBytes;
    }
    return S_OK;
}

HRESULT CreateDxtTexture(_Device* device, const uint8_t* data, const DxtFile& file, DWORD usage, D3DPOOL pool,
                         IDirect3DTexture9** texture)
{
    const InitDeviceOpt& opt = device->GetOptions();
    if (FAILED(device->GetD3D()->CheckDeviceFormat(opt.m_nAdapter, opt.m_DevType, opt.m_AdapterFormat, 0,
                                                   D3DRTYPE_TEXTURE, file.format)))
        return E_FAIL;
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    IDirect3DTexture9* staging = nullptr;
    HRESULT hr = d3d->CreateTexture(file.width, file.height, file.levels, usage, file.format,
                                    pool == D3DPOOL_DEFAULT ? D3DPOOL_SYSTEMMEM : pool, &staging, nullptr);
    if (FAILED(hr) || !staging)
        return FAILED(hr) ? hr : E_FAIL;
    hr = FillLevels(staging, data + kHeaderEnd, file);
    if (FAILED(hr))
    {
        staging->Release();
        return hr;
    }
    if (pool != D3DPOOL_DEFAULT)
    {
        *texture = staging;
        return S_OK;
    }
    IDirect3DTexture9* final = nullptr;
    hr = d3d->CreateTexture(file.width, file.height, file.levels, usage, file.format, D3DPOOL_DEFAULT, &final,
                            nullptr);
    if (SUCCEEDED(hr))
        hr = d3d->UpdateTexture(staging, final);
    staging->Release();
    if (FAILED(hr))
    {
        if (final)
            final->Release();
        return hr;
    }
    *texture = final;
    return hr;
}
} // namespace

HRESULT K3_CreateTextureFromFileInMemoryEx(_Device* device, const void* data, UINT size, UINT width,
                                           UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                           D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                           D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                           IDirect3DTexture9** texture)
{
    if (!texture || !device || !data || !size)
        return E_INVALIDARG;
    *texture = nullptr;
    if (!device->GetD3DDevice() || !device->GetD3D())
        return E_PENDING;
    DxtFile file;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size >= kHeaderEnd && ReadDxtFile(bytes, size, width, height, mipLevels, format, &file) &&
        SUCCEEDED(CreateDxtTexture(device, bytes, file, usage, pool, texture)))
    {
        if (info)
            *info = {file.width,  file.height,
                     1,           Word(bytes, 8) & kMipMapCount ? std::max<UINT>(1, Word(bytes, 28)) : 1,
                     file.format, D3DRTYPE_TEXTURE,
                     D3DXIFF_DDS};
        return S_OK;
    }
    return D3DXCreateTextureFromFileInMemoryEx(device->GetD3DDevice(), data, size, width, height, mipLevels,
                                               usage, format, pool, filter, mipFilter, colorKey, info,
                                               palette, texture);
}
} // namespace k3d
