// The parts manager's netFun on arbitrary message ids and payloads. The
// manager sits under a character in a group in a window, over an in-memory
// PartsBreak table (part 1: two volumes, two hit boxes, a bone); the
// character's NPC thinks on this client, so a break order is answered.
//
// Input: the first byte picks the message: below 0xF0 one of the manager's
// four names (modulo 4), else the next four bytes are the id itself
// (another item's message, or none). The rest is the payload, copied into a
// block of exactly its length so that a read past it is caught. Before each
// input the manager queues a break of part 1.
// Checks: the manager's own messages answer 1; a break order is answered
// (68 bytes, its part id first) exactly when it carries 4 bytes; the queued
// break is taken off only by an answer of at least 68 bytes for part 1 whose
// pose is finite; nothing else is sent.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzcheck.h"
#include "gamecolumns.h"
#include "gamelib/cbody/parts/kspartsmgr.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "screen.h"
#include "tbdatafixture.h"
#include "window.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

const char* const kNames[] = {"_stocPartsAmount", "_stocPartsBreaken", "_ctosPartsBreakenRep", "_stocPartsDel"};

// The character: group calls are counted, server calls go to the io.
class FuzzCharacter : public Item
{
public:
    void tog(const char*, const void*, int, bool) override { ++groupCalls; }
    void toG(const char*, const void*, int, Item*, bool) override { ++groupCalls; }
    int groupCalls = 0;
};

class FuzzIo : public Item
{
public:
    bool isConnected() override { return true; }
    void send(const void* data, int length, IPADDRESS*) override
    {
        sent.emplace_back(static_cast<const char*>(data), size_t(length));
    }
    std::vector<std::string> sent;
};

// The NPC whose thinking runs here.
class FuzzNpc : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("GetSelfThink"))
            return script::CFUNRESULT(VREF(new script::LongObject(1L)));
        return Item::script_callfunc(id, args, extra);
    }
};

struct World
{
    script::VREFT<Screen> screen = new Screen();
    script::VREFT<Window> window = new Window();
    script::VREFT<Item> room = new Item();
    script::VREFT<FuzzCharacter> character = new FuzzCharacter();
    script::VREFT<FuzzIo> io = new FuzzIo();
    script::VREFT<KsPartsMgr> parts = new KsPartsMgr();

    World()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        using gamecolumns::kText;
        tbdatafixture::TableBuilder rows(gamecolumns::columns(7, {{1, kText}, {2, kText}, {3, kText}, {4, kText}}));
        rows.row()
            .set(0, int32_t(1))
            .text(1, "horn_a;horn_b")
            .text(2, "11;4000000000")
            .text(3, "Bip01 Head")
            .text(4, "2;0;0;0;0;2;0;0;0;0;2;0;1;0;0;1")
            .set(5, int32_t(9999))
            .set(6, int32_t(301));
        std::vector<tbdatafixture::TestTable> tables;
        tables.push_back({"PartsBreak", rows, 0});
        check(tbdatafixture::addTestDatabase(CGameStatic::kClientDb, std::move(tables)));
        Screen::screen = screen.get();
        window->setParent(screen.get(), nullptr);
        room->setName("room");
        room->setGroup(1);
        room->setParent(window.get(), nullptr);
        character->setName("monster");
        character->setParent(room.get(), nullptr);
        character->setIo(io.get());
        auto* npc = new FuzzNpc();
        npc->setName("npccharacter");
        npc->setParent(character.get(), nullptr);
        parts->setParent(character.get(), nullptr);
        parts->OnCreated();
    }
};
World* world = nullptr;

uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!world)
        world = new World();
    if (size < 1)
        return 0;
    int id = 0;
    int which = -1;
    size_t at = 1;
    if (data[0] < 0xF0)
    {
        which = data[0] % 4;
        id = script::idOf(kNames[which]);
    }
    else
    {
        if (size < 5)
            return 0;
        id = int(u32(data + 1));
        at = 5;
        for (int i = 0; i < 4; ++i)
            if (id == script::idOf(kNames[i]))
                which = i;
    }
    const size_t length = size - at;
    std::vector<char> payload(data + at, data + size);

    KsPartsMgr& parts = *world->parts;
    parts.SendMsgBreak(1);
    const size_t queued = parts.QueuedBreaks();
    world->io->sent.clear();

    IOMSG msg;
    msg.data = payload.empty() ? nullptr : payload.data();
    msg.length = int32_t(length);
    const long answer = parts.netFun(id, payload.empty() ? nullptr : payload.data(), &msg);
    if (which >= 0)
        check(answer == 1);

    const std::vector<std::string>& sent = world->io->sent;
    if (which == 1 && length >= 4)
    {
        check(sent.size() == 1);
        check(sent[0].size() >= 68);
        check(std::memcmp(sent[0].data() + sent[0].size() - 68, payload.data(), 4) == 0);
    }
    else
        check(sent.empty());

    bool takes = which == 2 && length >= 68 && u32(reinterpret_cast<const uint8_t*>(payload.data())) == 1;
    for (size_t i = 0; takes && i < 16; ++i)
    {
        float f;
        std::memcpy(&f, payload.data() + 4 + 4 * i, 4);
        takes = std::isfinite(f);
    }
    check(parts.QueuedBreaks() == (takes ? queued - 1 : queued));
    // The queue stays short: a break left at its head is taken by the next
    // matching answer, and the fuzzer sends few.
    while (parts.QueuedBreaks() > 64)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        parts.OnBreakReply(1, identity);
    }
    return 0;
}
