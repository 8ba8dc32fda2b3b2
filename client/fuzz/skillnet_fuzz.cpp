// The skill manager's netFun on arbitrary message ids and payloads. The
// manager sits under a body of object type 1 in a window, bound to a role's
// rows over the skill tests' tables (skilltables.h), with the interface
// items present so that their scripts run.
//
// Input: the first byte picks the message: below 0xF0 one of the manager's
// eighteen names (modulo 18), else the next four bytes are the id itself
// (another item's message, or none). The rest is the payload, copied into a
// block of exactly its length so that a read past it is caught.
// Checks: the manager's own messages answer 1; the stored binary stays
// within the column's 65535 bytes and every question about it stays inside
// it (the sanitizers catch a read past it); the record count is what the
// length gives.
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

#include "gamelib/gamebuffmgr/skillbuffmgr.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "screen.h"
#include "sharedt.h"
#include "skill/skilltables.h"
#include "window.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

// The world's maps are not part of this program: no body stands on one.
bool CSkillBuffMgr::MapTypeOf(Item*, int&)
{
    return false;
}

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

const char* const kNames[] = {
    "CutCDTm",          "UseSkillSuccess", "SendSkill",   "SendSingleSP", "AddSBSucceed",   "HaveNoSkill",
    "AddOriSkillPoint", "LevelUpSucceed",  "ClearSkill",  "DeleteSP",     "VerifyFail",     "IsTrained",
    "NOTLEARNED",       "Unwanted",        "RoleLevelUp", "SendCurrSP",   "AddExtSkillLev", "DelExtSkillLev"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

const char* const kUi[][2] = {
    {"ActiveSkill", "void NotLearned() {}\nvoid ShowLable(o) {}\nvoid ShowSkillTree(i) {}\n"},
    {"SPECIALIZELIST", "void IsTrained(i, f) {}\nvoid DeleteAll() {}\n"},
    {"SKILLTREE", "void SetSkillPoint(u, r) {}\n"},
    {"SkillPanel", "void InitSkillBinary(t) {}\n"},
    {"VGamingGoodsIconBar_Logic", "void CDing(c) {}\nvoid Refresh(c) {}\n"},
};

struct World
{
    static constexpr int32_t kRole = 21;
    int boxes = 0;
    script::VREFT<Screen> screen = new Screen();
    script::VREFT<Window> window = new Window();
    script::VREFT<Item> hero = new Item();
    script::VREFT<CSkillBuffMgr> skills = new CSkillBuffMgr();
    ShareDt rows;

    World()
    {
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall&)
            {
                ++boxes;
                return IDOK;
            });
        check(skilltables::define());
        Screen::screen = screen.get();
        window->setParent(screen.get(), nullptr);
        for (const auto& ui : kUi)
        {
            Item* item = new Item();
            item->setName(ui[0]);
            item->setParent(window.get(), nullptr);
            item->lml(ui[1]);
        }
        hero->setName("hero");
        hero->setObjectType(1);
        hero->setParent(window.get(), nullptr);
        hero->lml("void OnClearSkill(n) {}\nvoid OnDeleteSP(i) {}\n");
        skills->setName("skillpoint");
        skills->setParent(hero.get(), nullptr);
        const int32_t key = kRole;
        rows.rolesvp.Open(skilltables::kServerDb, "rolesvp", 0, &key, 1);
        rows.rolescp.Open(skilltables::kServerDb, "rolescp", 0, &key, 1);
        check(rows.rolesvp.IsValid() && rows.rolescp.IsValid());
        rows.rolesvp.SetInt(2, 1);
        rows.rolescp.SetInt(5, 7);
        rows.rolescp.SetString(6, skilltables::kClassDb);
        reset();
        skills->SetBodyId(kRole, &rows);
        check(skills->IsBound());
    }
    // A binary of two records to start from.
    void reset()
    {
        skillbinary::SpecializeRecord a, b;
        a.id = 7;
        a.order = 1;
        a.levels[0] = 2;
        b.id = 9;
        b.order = 2;
        const std::string bytes = std::string(4, '\0') + a.Bytes() + b.Bytes();
        rows.rolesvp.SetBinary(CSkillBuffMgr::kBinaryColumn, bytes.data(), int32_t(bytes.size()));
    }
};
World* world = nullptr;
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
        id = script::ScrivoObject::hascord(kNames[data[0] % kNameCount], -1);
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
    const long r = world->skills->netFun(id, msg.data, &msg);
    world->boxes = 0;
    if (!ours)
        return 0;
    check(r == 1);
    const std::string stored = world->skills->Binary();
    check(stored.size() <= skillbinary::kMaxSize);
    check(world->skills->GetSpecializeNum() == int(skillbinary::RecordCount(stored.size())));
    // Every question over every record the binary holds.
    for (size_t i = 0; i < skillbinary::RecordCount(stored.size()); ++i)
    {
        const uint8_t cls = uint8_t(stored[4 + i * skillbinary::kRecordSize + 6]);
        for (int index : {0, 1, 50, 51})
        {
            const int32_t code = cls * 100000 + index * 100 + 1;
            world->skills->GetTotalLev(code);
            world->skills->GetSkillMaxLev(code);
            world->skills->GetCurLev(code);
        }
        world->skills->GetRemainSp(cls);
    }
    if (stored.size() > 40 * skillbinary::kRecordSize)
        world->reset();
    return 0;
}
