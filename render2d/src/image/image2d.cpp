// The image table.
#include "image2d.h"

#include "ixgraphics.h"
#include "ixmalloc.h"
#include "loadimage.h"

namespace
{
// Turns image ids into decoded images, loading a file on the first request for its id and handing
// out the same record afterwards. Load asks nameSource for the object that names the file, wraps
// the decoded pixels in a new ImageSect and keeps it in the slot numbered by the id. No reference
// is added for the caller: the one in the record is the table's.
ixgraphics* (*g_libraryNames)() = nullptr;
}

void Image2d::setLibraryNames(ixgraphics* (*names)())
{
    g_libraryNames = names;
}

ixgraphics* Image2d::nameSource() const
{
    return m_names ? m_names : g_libraryNames ? g_libraryNames() : nullptr;
}

Image2d* Image2d::GetInstance()
{
    // Lives until the process ends, like the drawing object that uses it.
    static Image2d* table = new Image2d;
    return table;
}

ImageSect* Image2d::Load(int id, int* width, int* height)
{
    if (id >= 0 && size_t(id) < m_slots.size() && m_slots[size_t(id)])
    {
        ImageSect* image = m_slots[size_t(id)];
        if (width)
            *width = image->width;
        if (height)
            *height = image->height;
        return image;
    }
    // Ids come from the name registry and are never negative; a negative one
    // would name no slot.
    ixgraphics* names = nameSource();
    if (id < 0 || !names)
        return nullptr;
    ImageLoadInfo info{};
    uint32_t* pixels = LoadImageFile(&info, names->getImageName(id));
    if (!pixels)
        return nullptr;
    ImageSect* image = ImageSect::create();
    if (!image)
    {
        // Until a record exists nothing else owns the pixels, so they are given back here.
        ixmalloc::getInstance()->free(pixels, "Image2d", __LINE__, "Image2d::Load");
        return nullptr;
    }
    image->pixels = pixels;
    image->width = info.width;
    image->height = info.height;
    image->bitsPerPixel = 32;
    image->frameCount = int16_t(info.frameCount);
    image->frameDelay = int16_t(info.frameDelay);
    image->flag = uint8_t(info.flag);
    // Grows past the id with two spare null slots: id 5 in an empty table makes 8.
    if (size_t(id) >= m_slots.size())
        m_slots.resize(size_t(id) + 3, nullptr);
    m_slots[size_t(id)] = image;
    if (width && height)
    {
        *width = image->width;
        *height = image->height;
    }
    return image;
}
