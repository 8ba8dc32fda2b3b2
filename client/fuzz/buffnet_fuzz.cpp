// The buff manager's netFun on arbitrary message ids and payloads. The
// manager sits under a character in a window, bound to a role, over the
// buff tests' tables (bufftables.h): the install, removal and use scripts
// run for real.
//
// Input: the first byte picks the message: below 0xF0 one of the manager's
// six names (modulo 6), else the next four bytes are the id itself (another
// item's message, or none). The rest is the payload, copied into a block of
// exactly its length so that a read past it is caught.
// Checks: the manager's own messages answer 1 and keep the list whole
// 20-byte records of buffs the buffer table has; the pending overrides stay
// within their bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition)                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
            std::abort();                                                                                    \
    } while (0)

#include "buff/bufftables.h"
#include "gamelib/gamebuffmgr/gamebuffmgr.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "screen.h"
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

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const char* const kNames[] = {"_ModifyBuffTNMul", "_SetBuff",   "Buff_Del",
                              "Skill_Use",        "_DBuffInit", "_SpBuf"};

struct World
{
    int boxes = 0;
    script::VREFT<Screen> screen = new Screen();
    script::VREFT<Window> window = new Window();
    script::VREFT<Item> hero = new Item();
    script::VREFT<CGameBuffMgr> buffs = new CGameBuffMgr();

    World()
    {
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall&)
            {
                ++boxes;
                return IDOK;
            });
        check(bufftables::define());
        Screen::screen = screen.get();
        window->setParent(screen.get(), nullptr);
        hero->setName("hero");
        hero->setParent(window.get(), nullptr);
        hero->lml("var touched = 0;\nvar removed = 0;\nvar listedAtRemoval = 0;\nvar used = 0;\n"
                  "void OnSkillUse(id) { used = used + 1; }\n");
        buffs->setName("buff");
        buffs->setParent(hero.get(), nullptr);
        CGameStatic::SetParentVar(buffs.get(), 7);
        buffs->SetBodyId(21);
    }
};
World* world = nullptr;

bool known(uint32_t id)
{
    TBDATA::CDBRow row;
    const int32_t key = int32_t(id);
    row.Open(bufftables::kGameDb, "buffer", 0, &key, 0);
    return row.IsValid();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    world = new World;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    int id = 0;
    size_t at = 1;
    bool ours = true;
    if (data[0] < 0xF0)
        id = script::ScrivoObject::hascord(kNames[data[0] % 6], -1);
    else
    {
        if (size < 5)
            return 0;
        uint32_t raw = 0;
        std::memcpy(&raw, data + 1, 4);
        id = int(raw);
        at = 5;
        ours = false;
        for (const char* name : kNames)
            ours = ours || id == script::ScrivoObject::hascord(name, -1);
    }
    std::vector<char> bytes(data + at, data + size);
    IOMSG msg;
    msg.data = bytes.empty() ? nullptr : bytes.data();
    msg.length = int32_t(bytes.size());
    const long r = world->buffs->netFun(id, msg.data, &msg);
    // Another item's message is the runtime's to handle: it may write the
    // role's row as the server sends it (the list column included, any
    // bytes) or show the server's own alert. Nothing to check of it, and a
    // fresh list for the next input.
    if (!ours)
    {
        world->boxes = 0;
        world->buffs->SetUserId(0, 21);
        return 0;
    }
    // A box may be the manager's own alert (a list the column cannot hold):
    // counted, not checked.
    check(r == 1);
    world->boxes = 0;
    check(world->buffs->Overrides().size() <= CGameBuffMgr::kMaxOverrides);
    uint16_t length = 0;
    const uint8_t* list = world->buffs->GetBuffBuf(length);
    check(length % CGameBuffMgr::kRecordSize == 0);
    for (size_t i = 0; list && i < length; i += CGameBuffMgr::kRecordSize)
        check(known(BuffMgr::RecordId(list + i)));
    // A fresh list now and then, so that the list's own limit is not all
    // that is reached.
    if (length > 40 * CGameBuffMgr::kRecordSize)
        world->buffs->SetUserId(0, 21);
    return 0;
}
