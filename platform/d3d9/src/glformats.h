#pragma once
// The OpenGL device's format table: for each Direct3D format it stores, the
// GL internal format, the upload format and type of its memory bytes, the
// swizzle that reads it back as Direct3D does (X8R8G8B8 with alpha 1, A8 as
// (0, 0, 0, a), L8 as (l, l, l, 1), R16F as (r, 1, 1, 1) ...), and what it
// may be used for. The adapter description answers CheckDeviceFormat from
// this table, so what it offers is what the device makes.
#include <cstdint>
#include <vector>

#include "d3d9types.h"

namespace d3d9_impl
{
struct GLFormatEntry
{
    D3DFORMAT format;
    uint32_t internal; // GL internal format (a compressed one for DXT)
    uint32_t upload;   // GL format of the bytes as Direct3D lays them out
    uint32_t type;     // GL type of them
    int32_t swizzle[4];
    bool renderTarget; // may be a render target (and a render texture)
    bool blendable;    // blends as a render target
    bool filterable;   // linear filtering
    bool vertexTexture;
};

// Null for a format the device does not store.
const GLFormatEntry* GLFormatOf(D3DFORMAT format);
// The entry a render target or render texture of the format is made with
// (it can differ from the texture's: see A8); null for a format that
// cannot be a target.
const GLFormatEntry* GLTargetFormatOf(D3DFORMAT format);
// Every entry, in table order.
const std::vector<GLFormatEntry>& GLFormatTable();

bool IsBlockCompressed(D3DFORMAT format);
// Decodes a DXT1 to DXT5 image of width x height pixels (rows of 4 x 4
// blocks, pitch bytes a row of blocks) into RGBA bytes, width * 4 a row.
// DXT2 and DXT4 are decoded as DXT3 and DXT5 (their colour is stored
// premultiplied; it is handed over as stored).
void DecodeBlocks(D3DFORMAT format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height,
                  uint8_t* rgba);
} // namespace d3d9_impl
