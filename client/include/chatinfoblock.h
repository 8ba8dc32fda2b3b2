#pragma once
// The information block of one other player in a chat-information answer,
// as the local player's character hands it to that player's chat item
// ("bodychatsimple", its script method SetShareVlgExt): the number passed is
// a handle of the process's native-object table (qfxnativeobjects.h), live
// only during the call, to a ChatInfoBlock. The block runs from `data` for
// at most `size` bytes (the rest of the answer); the item reads only within
// it and answers the length it used, which may not exceed `size`. A number
// that does not resolve is no block: the item refuses it.
#include <cstdint>

#include "qfxnativeobjects.h"
#include "vobject.h"

struct ChatInfoBlock
{
    const char* data = nullptr;
    uint32_t size = 0;
};

inline constexpr uint64_t kChatInfoBlockHandleType = qfxMakeId(0x43484954, 0x424c4b31); // "CHITBLK1"

// The block of a live handle, else null.
inline const ChatInfoBlock* FindChatInfoBlock(int64_t handle)
{
    return static_cast<const ChatInfoBlock*>(
        qfx::NativeObjectTable::instance().find(handle, kChatInfoBlockHandleType));
}
