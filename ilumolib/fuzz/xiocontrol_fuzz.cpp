// A connection's own calls on arbitrary arguments: TOSNEW, the "c" message,
// scriptprc, CP, SP, __SetCrypt and __OnSetCrypt, each with its argument
// bytes in a block of exactly their length (so a read past them is caught).
//
// Input: byte 0 picks the call, the rest is the argument data.
// Checks: nothing crashes or reads outside the data; the calls are consumed;
// a key is installed only from 40 to 256 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "child.h"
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

// A group holding an in-process connection that may create plain items.
struct Setup
{
    script::VREFT<Item> group;
    script::VREFT<XIo> io;
    Setup()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        build();
    }
    void build()
    {
        if (io)
            io->del();
        if (group)
            group->del();
        group = new Item();
        group->setName("room");
        group->setGroup(1);
        io = new XIo();
        io->setParent(group.get(), nullptr);
        io->open("self:://client");
        io->setRemoteClasses("Item,XIo");
    }
};

const char* const kNames[] = {"TOSNEW", "scriptprc", "CP", "SP", "__SetCrypt", "__OnSetCrypt"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;
    if (setup.group->isDestroyed() || setup.io->isDestroyed() ||
        (setup.group->getChild() && setup.group->getChild()->size() > 64))
        setup.build();
    const uint8_t pick = data[0] % 7;
    const size_t length = size - 1;
    std::unique_ptr<char[]> bytes(length ? new char[length] : nullptr);
    if (length)
        std::memcpy(bytes.get(), data + 1, length);

    IOMSG msg;
    msg.connection = setup.io.get();
    msg.data = bytes.get();
    msg.length = static_cast<int32_t>(length);
    msg.raw = bytes.get();
    msg.rawLength = static_cast<int32_t>(length);
    if (pick == 6)
    {
        setup.io->CreateObjectInGroup(bytes.get(), static_cast<int>(length), &msg);
        return 0;
    }
    const long r = setup.io->netFun(System::hascord(kNames[pick], -1), bytes.get(), &msg);
    Check(r == 1);
    if (pick == 4)
        Check((setup.io->GetCrypt(true) != nullptr) == (length >= 40 && length <= 256));
    return 0;
}
