// Received bodies on arbitrary bytes: XIo::accept on a connection whose
// group holds a target item, __OnRead on the same bytes taken as a frame
// buffer, and the same body as a peer's datagram for the group. Each input
// is copied into a block of exactly its length, so a read past the body is
// caught.
//
// Checks: nothing crashes or reads outside the body; every call that
// reaches the target carries data and a message record inside the body; a
// datagram raises no box.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "iomsg.h"
#include "item.h"
#include "system.h"
#include "winmsgbox.h"
#include "xio.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

const char* g_begin = nullptr;
const char* g_end = nullptr;

bool inside(const char* p, int length)
{
    return p >= g_begin && length >= 0 && p + length <= g_end;
}

// Checks where each call's bytes lie.
class Sink : public Item
{
public:
    long netFun(int, const char* data, IOMSG* msg) override
    {
        Check(msg != nullptr);
        Check(inside(msg->raw, msg->rawLength));
        Check(data == msg->data);
        if (data)
            Check(msg->length > 0 && inside(data, msg->length));
        else
            Check(msg->length == 0);
        return 1;
    }
};

struct Rig
{
    script::VREFT<Item> room = new Item();
    script::VREFT<XIo> io = new XIo();
    int boxes = 0;
    Rig()
    {
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall&)
            {
                ++boxes;
                return IDOK;
            });
        room->setGroup(1);
        Item* t = new Sink();
        t->setName("t");
        t->setParent(room.get(), nullptr);
        io->setParent(room.get(), nullptr);
        io->setMaxFrameSize(1 << 16);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    // Ended by an earlier input ("Q", an empty record): connected again.
    if (!rig.io->isConnected())
        rig.io->open("self:://server");
    std::unique_ptr<char[]> block(new char[size ? size : 1]);
    std::memcpy(block.get(), data, size);
    g_begin = block.get();
    g_end = block.get() + size;
    rig.io->accept(block.get(), static_cast<int>(size), nullptr);
    if (!rig.io->isConnected())
        rig.io->open("self:://server");
    const unsigned long taken = rig.io->__OnRead(block.get(), static_cast<unsigned long>(size));
    Check(taken <= size);
    const int boxes = rig.boxes;
    XIo::OnAcceptNetData(rig.room.get(), XIo::DatagramRights(), block.get(), static_cast<unsigned long>(size),
                         static_cast<IPADDRESS*>(nullptr));
    Check(rig.boxes == boxes);
    return 0;
}
