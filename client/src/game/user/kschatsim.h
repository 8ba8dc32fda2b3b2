#pragma once
// ksChatSim ("ksChatSim"): the lighter form of another player's character
// on crowded village maps. A short record makes it (rows, position, body
// id); the rest of the player's data comes later as an extension block that
// the local player's character fetches in batches and hands over as a
// handle (chatinfoblock.h). It ignores the server's area message and takes
// no peer part; everything else is ksChat's. Main thread only.
#include <cstdint>

#include "kschat.h"

class ksChatSim : public ksChat
{
    LUMO_SCRIPT_CLASS(ksChatSim, "ksChatSim", ksChat, ksChat)
    SCRIVO_MEMBER_TABLE(ksChatSim, ksChat)

public:
    ksChatSim() = default;

    long netFun(int id, const char* data, IOMSG* msg) override;

    // The village record; false, with nothing changed, when it does not fit.
    bool ChatInit(const char* record, size_t size);
    // The extension block; the bytes it occupied, 0 when it was refused.
    int ApplyShareVlgExt(const char* block, size_t size);
    // The block behind a handle of the native-object table; 0 for a number
    // that is no live block.
    int SetShareVlgExt(int64_t handle);

    bool m_bExtInit = false;
};
