// Image files read through the file library, so packages, memory files and
// built-in resources load like disk files.
#include <cstdio>

#include "loadimage.h"
#include "xleaf.h"
#include "xobject.h"

uint32_t* LoadImageFile(ImageLoadInfo* info, const char* name)
{
    if (!name)
        return nullptr;
    ixleaf* opened = ixleafFactory::getInstance()->open(name, XLEAF_READ, 0);
    xref<ixleaf> file(opened);
    if (opened)
        opened->release(__FILE__, __LINE__, "LoadImageFile"); // the reference is the xref's now
    const char* data = file ? file->getData(0) : nullptr;
    if (!data)
    {
        std::printf("load img er %s\r\n", name);
        return nullptr;
    }
    uint32_t* pixels = LoadImageMemory(info, data, file->getSize(), name);
    std::printf(pixels ? "!!load img ok %s\r\n" : "load img er %s\r\n", name);
    return pixels;
}
