#pragma once
// The ground information under a position, as the map's ground colour
// texture object ("TextrueInfo") answers it. Items hand the interface out
// through QueryInterface2 with kId.
//
// The record's five words are read by position: the colour texel, its
// alpha, then the blue, green and red bytes of the information texel (the
// place's ground value, a spare byte, and the number of the place's scene
// effect). Operations in slot order.
#include <cstdint>

#include "k3vector.h"

struct TextureInfo
{
    // 0xAARRGGBB; 0xffffff when no texel was read, 0 on a failed pick.
    uint32_t color;
    // color >> 24.
    uint32_t alpha;
    // Kept from the last pick whose colour was not 0.
    uint32_t info0;
    uint32_t info1;
    uint32_t info2;
};

class TextureInfoInterface
{
public:
    // Words 0x74ad0fca, 0xb58e85fe.
    static constexpr uint64_t kId = (uint64_t(0x74ad0fcau) << 32) | 0xb58e85feu;

    // The record for the position, owned by the object and overwritten by
    // the next call; null from this base.
    virtual TextureInfo* GetTextureInfo(const K3Vector3& position)
    {
        (void)position;
        return nullptr;
    }

protected:
    ~TextureInfoInterface() = default;
};
