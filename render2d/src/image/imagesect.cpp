// Image records.
#include "imagesect.h"

#include <cstring>
#include <new>

#include "ixmalloc.h"

namespace
{
// Makes image records in memory from the base allocator and counts their references; the Release
// that takes the count to zero gives pixels and record back to that allocator.
constexpr char kSource[] = "ImageSect";
}

ImageSect* ImageSect::create()
{
    void* block =
        ixmalloc::getInstance()->allocate(sizeof(ImageSect), 0, kSource, __LINE__, "ImageSect::create");
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(ImageSect));
    auto* record = new (block) ImageSect{};
    record->references = 1;
    return record;
}

int ImageSect::AddRef()
{
    return ++references;
}

int ImageSect::Release()
{
    const int count = --references;
    if (count > 0)
        return count;
    ixmalloc* heap = ixmalloc::getInstance();
    heap->free(pixels, kSource, __LINE__, "ImageSect::Release");
    // The record was built by placement new, so its destructor is called by hand.
    this->~ImageSect();
    heap->free(this, kSource, __LINE__, "ImageSect::Release");
    return 0;
}
