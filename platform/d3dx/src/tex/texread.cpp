// The choice of reader by a file's content.
#include "texfile.h"

namespace d3dx_tex
{
bool SizeAllowed(uint64_t width, uint64_t height, uint64_t depth)
{
    return width <= kMaxSide && height <= kMaxSide && depth <= kMaxSide &&
           width * height * depth <= kMaxTexels;
}

bool ReadImage(const uint8_t* data, size_t size, Read what, FileImage* image)
{
    if (!data || size < 4)
        return false;
    if (data[0] == 'D' && data[1] == 'D' && data[2] == 'S' && data[3] == ' ')
        return ReadDds(data, size, what, image);
    if (data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return ReadPng(data, size, what, image);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ReadJpeg(data, size, what, image);
    if (data[0] == 'B' && data[1] == 'M')
        return ReadBmp(data, size, what, image);
    // TGA has no signature: its header is checked field by field.
    return ReadTga(data, size, what, image);
}
} // namespace d3dx_tex
