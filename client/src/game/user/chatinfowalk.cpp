// The chat-information answer walk (see the header).
#include "chatinfowalk.h"

#include <cstring>

#include "chatinfoblock.h"

namespace chatinfo
{
int Walk(const char* data, size_t length, const Deliver& deliver)
{
    if (!data || !deliver)
        return 0;
    int delivered = 0;
    size_t at = 0;
    while (at < length)
    {
        if (length - at < sizeof(int32_t))
            break;
        int32_t id = 0;
        std::memcpy(&id, data + at, sizeof id);
        at += sizeof id;
        const size_t left = length - at;
        // Blocks longer than 4 GiB are no answer of the server's.
        if (left > UINT32_MAX)
            break;
        ChatInfoBlock block{data + at, uint32_t(left)};
        std::optional<int64_t> used;
        {
            qfx::NativeCallHandle handle(kChatInfoBlockHandleType, &block);
            used = deliver(id, handle.handle());
        }
        if (!used || *used < 0 || uint64_t(*used) > left)
            break;
        ++delivered;
        at += size_t(*used);
    }
    return delivered;
}
} // namespace chatinfo
