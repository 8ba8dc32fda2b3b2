// Received network calls on arbitrary bytes: netFun with the built-in call
// ids and random ids, the argument bytes in a block of exactly their length
// (so a read past them is caught), with and without a connection that denies
// the built-in calls, with the children asked or not.
//
// Input: byte 0 picks the call (alert, print, pos, src, del, or an id from
// the next 4 bytes), byte 1 holds the switches, the rest is the data.
// Checks: nothing crashes or reads outside the data; a built-in call answers
// 1 when allowed; an item stays where it was unless pos was allowed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "iomsg.h"
#include "item.h"
#include "system.h"
#include "winmsgbox.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// A parent with two children; rebuilt after a del call took it.
struct Tree
{
    script::VREFT<Item> parent;
    script::VREFT<Item> connection = new Item();
    Tree()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        build();
    }
    void build()
    {
        parent = new Item();
        parent->setName("target");
        for (int i = 0; i < 2; ++i)
        {
            Item* child = new Item();
            child->setParent(parent.get(), nullptr);
        }
    }
};

const char* const kNames[] = {"alert", "print", "pos", "src", "del"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tree tree;
    if (size < 2)
        return 0;
    if (tree.parent->isDestroyed())
        tree.build();
    const uint8_t pick = data[0] % 6;
    const uint8_t switches = data[1];
    size_t at = 2;
    int id = 0;
    if (pick < 5)
        id = System::hascord(kNames[pick], -1);
    else
    {
        if (size < 6)
            return 0;
        uint32_t raw = 0;
        std::memcpy(&raw, data + 2, 4);
        id = static_cast<int>(raw);
        at = 6;
    }
    const size_t length = size - at;
    std::unique_ptr<char[]> bytes(length ? new char[length] : nullptr);
    if (length)
        std::memcpy(bytes.get(), data + at, length);

    Item* target = tree.parent.get();
    const bool deny = (switches & 1) != 0;
    tree.connection->setAllowBuiltinNetCalls(!deny);
    target->setAutoNetFunToAllSub((switches & 2) != 0);
    target->setPos(-7, -9);

    IOMSG msg;
    msg.data = bytes.get();
    msg.length = static_cast<int32_t>(length);
    msg.connection = (switches & 4) ? tree.connection.get() : nullptr;
    const long r = target->netFun(id, msg.data, &msg);

    // A random id may equal a built-in one: the id decides.
    bool builtin = false;
    for (const char* name : kNames)
        builtin = builtin || id == System::hascord(name, -1);
    const bool isPos = id == System::hascord("pos", -1);
    const bool allowed = !msg.connection || !deny;
    if (builtin && allowed)
        Check(r == 1);
    if (!(isPos && allowed))
        Check(target->getLeft() == -7 && target->getTop() == -9);
    return 0;
}
