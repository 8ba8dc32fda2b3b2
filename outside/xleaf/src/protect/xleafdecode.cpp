// The runtime's decoder of protected data files.
#include "xleafdecode.h"

#include <cstring>

#include "ixmalloc.h"
#include "xleafprotect.h"

// Registers a cache decoder that replaces a protected file's bytes with a decoded copy from the
// shared allocator and passes other files on as the same pointer.
int xleafDecode::_init()
{
    ixleafFactory::getInstance()->getCache()->setDecoder(new xleafDecode);
    return 1;
}

char* xleafDecode::OnFileCreated(const char*, char* bytes, uint32_t* size)
{
    if (!bytes || !size)
        return bytes;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    if (xleafprotect::plainLength(in, *size) < 0)
        return bytes;
    auto* copy = static_cast<char*>(ixmalloc::getInstance()->allocate(
        static_cast<size_t>(*size) + 1, 0, __FILE__, __LINE__, "xleafDecode::OnFileCreated"));
    if (!copy)
        return nullptr; // refused: the protected bytes are no use to a reader
    std::memcpy(copy, bytes, *size);
    // plainLength accepted the same bytes above, so the result cannot be negative here and fits
    // the 32-bit size.
    const int64_t length =
        xleafprotect::decodeInPlace(reinterpret_cast<unsigned char*>(copy), *size, xleafprotect::key());
    *size = static_cast<uint32_t>(length);
    return copy;
}
