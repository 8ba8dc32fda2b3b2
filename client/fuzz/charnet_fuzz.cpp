// The character base's netFun on arbitrary message ids and payloads. The
// character sits in its group in a window over in-memory role tables (the
// tests' gamecolumns.h), with a state machine that records its orders; the
// operations the messages lead to are the base's own, counted on the way.
//
// Input: the first byte picks the message: below 0xF0 one of the eighteen
// common names (modulo 18), else the next four bytes are the id itself
// (another item's message, or one of ours by chance). The rest is the
// payload, copied into a block of exactly its length so that a read past it
// is caught. Nothing comes from the game connection.
// Checks: our messages answer 1 (a whole _stocSetmulti the item's answer);
// another id gets the item's answer; placement, revival, death and rage are
// reached exactly when their fields are there, with the payload's values;
// the multi-row walk hands on exactly the records a plain walk finds;
// a chat line writes its slot's row exactly when every field and
// terminator is inside and every text fits its column, and no other row;
// script text never runs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fsminterface.h"
#include "fuzzcheck.h"
#include "game/user/kscharacter.h"
#include "game/user/kscharactermsgs.h"
#include "gamecolumns.h"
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
using namespace kscharactermsgs;

const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

constexpr const char* kDb = CGameStatic::kServerDb;
constexpr int32_t kRole = 4101;

class RecordingFsm : public Item, public FsmInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == FsmInterface::kId)
        {
            *out = static_cast<FsmInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SwitchState(int) override { return true; }
    bool DClearSet(int) override { return true; }
    int GetStateValueA() override { return 0; }
    void SetActBlend(float, int) override { ++blends; }
    void SyncPosIp(float, float, float) override {}
    void SyncPosEx(const float*, float, float, float) override {}
    void SendAIEvent(const char*) override {}
    void ClearPosUpOff() override {}
    void ClearPosPlanOff() override {}
    int IFSM_GetNexAct(int) override { return -1; }
    void SetStateParamF(float) override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t) override {}
    int blends = 0;
};

class FuzzCharacter : public KscCharacter
{
public:
    ShareDt* GetShareDt() override { return &dt; }
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        if (id == nameId("SetNetDBRow"))
        {
            records.push_back(msg ? msg->length : -1);
            return 1;
        }
        return KscCharacter::netFun(id, data, msg);
    }
    void OnDead() override
    {
        ++dead;
        KscCharacter::OnDead();
    }
    void OnReLive(const int32_t* values) override
    {
        ++relived;
        reliveValues = values ? std::optional<std::array<int32_t, 2>>({values[0], values[1]}) : std::nullopt;
        KscCharacter::OnReLive(values);
    }
    void OnRage() override { ++raged; }
    void ChgArea(int32_t map, int32_t area, int32_t entrance) override
    {
        areaChanges.push_back({map, area, entrance});
        KscCharacter::ChgArea(map, area, entrance);
    }
    void reset()
    {
        records.clear();
        areaChanges.clear();
        dead = relived = raged = 0;
        reliveValues.reset();
    }

    ShareDt dt;
    std::vector<int> records;
    std::vector<std::array<int32_t, 3>> areaChanges;
    int dead = 0, relived = 0, raged = 0;
    std::optional<std::array<int32_t, 2>> reliveValues;
};

struct World
{
    script::VREFT<Screen> screen = new Screen();
    script::VREFT<Window> window = new Window();
    script::VREFT<Item> hero = new Item();
    script::VREFT<FuzzCharacter> character = new FuzzCharacter();
    script::VREFT<RecordingFsm> fsm = new RecordingFsm();
    // Every chat slot's row, held so that the store keeps them.
    std::vector<TBDATA::CDBRow> chatRows;

    World()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        std::vector<tbdatafixture::TestTable> tables;
        for (gamecolumns::RoleTable& t : gamecolumns::roleTables())
            tables.push_back({t.name, tbdatafixture::TableBuilder(std::move(t.fields)), 0});
        using gamecolumns::kText;
        tables.push_back(
            {"chatReceive",
             tbdatafixture::TableBuilder(gamecolumns::columns(
                 9, {{3, kText}, {5, kText}, {6, kText}, {7, kText}, {8, {"", DBTYPE_DATE, 16, true}}})),
             0});
        check(tbdatafixture::addTestDatabase(kDb, std::move(tables)));
        Screen::screen = screen.get();
        window->setParent(screen.get(), nullptr);
        hero->setName("hero");
        hero->setParent(window.get(), nullptr);
        hero->lml("var ran = 0;\nvoid PVPGameStart(v) { }\n");
        character->setName("char");
        character->setParent(hero.get(), nullptr);
        fsm->setParent(hero.get(), nullptr);
        character->SetFsm(fsm.get());
        const int32_t role = kRole, user = kRole + 1;
        character->dt.rolescp.Open(kDb, "rolescp", 0, &role, 1);
        character->dt.rolesvp.Open(kDb, "rolesvp", 0, &role, 1);
        character->dt.usersvp.Open(kDb, "usersvp", 0, &user, 1);
        character->dt.rolescp.SetInt(0, role);
        character->dt.rolesvp.SetInt(0, role);
        check(character->dt.rolescp.IsReady());
        for (int32_t slot = 0; slot < 256; ++slot)
        {
            chatRows.emplace_back(kDb, "chatReceive", 0, &slot, 1);
            chatRows.back().SetInt(0, slot);
        }
    }
};
World* world = nullptr;

std::string textOf(const char* s)
{
    return s ? s : "";
}

// A chat line's slot, sender and message when every field is inside.
struct ChatLine
{
    uint8_t slot;
    int32_t sender;
    std::string message;
    size_t longest = 0; // the longest of the four texts
};
// The text columns of the test table hold 64 bytes with the terminator.
constexpr size_t kTextColumn = 64;
std::optional<ChatLine> parseChat(const std::vector<char>& p)
{
    size_t at = 0;
    size_t longest = 0;
    auto text = [&](std::string* out) -> bool
    {
        for (size_t i = at; i < p.size(); ++i)
            if (p[i] == 0)
            {
                if (out)
                    *out = std::string(p.data() + at, i - at);
                longest = std::max(longest, i - at);
                at = i + 1;
                return true;
            }
        return false;
    };
    if (p.size() < 5)
        return std::nullopt;
    ChatLine line;
    std::memcpy(&line.sender, p.data() + 1, 4);
    at = 5;
    if (!text(nullptr) || !text(nullptr) || !text(nullptr))
        return std::nullopt;
    if (p.size() - at < 17)
        return std::nullopt;
    at += 16;
    line.slot = uint8_t(p[at]);
    ++at;
    if (!text(&line.message))
        return std::nullopt;
    line.longest = longest;
    return line;
}

// The records a plain walk of the multi-row payload finds.
std::vector<int> walkRecords(const std::vector<char>& p)
{
    std::vector<int> out;
    size_t at = 0;
    while (p.size() - at >= 2)
    {
        uint16_t length = 0;
        std::memcpy(&length, p.data() + at, 2);
        at += 2;
        if (p.size() - at < length)
            break;
        out.push_back(length);
        at += length;
    }
    return out;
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
    if (data[0] < 0xF0)
        id = kIds[data[0] % mCount];
    else
    {
        if (size < 5)
            return 0;
        uint32_t raw = 0;
        std::memcpy(&raw, data + 1, 4);
        id = int(raw);
        at = 5;
        // The test character takes the row records itself.
        if (id == nameId("SetNetDBRow"))
            return 0;
    }
    const int which = kDispatch.indexOf(id);
    std::vector<char> bytes(data + at, data + size);
    IOMSG msg;
    msg.data = bytes.empty() ? nullptr : bytes.data();
    msg.length = int32_t(bytes.size());
    FuzzCharacter& c = *world->character;
    c.reset();
    std::vector<std::pair<std::string, int32_t>> chatBefore;
    if (which == mChatContent)
        for (TBDATA::CDBRow& row : world->chatRows)
            chatBefore.push_back({textOf(row.GetString(3)), row.GetInt(4)});

    const long r = c.netFun(id, msg.data, &msg);

    // Script text from no connection never runs.
    check(world->hero->getVar("ran") && world->hero->getVar("ran")->to_long() == 0);
    if (which == kDispatch.kNone)
    {
        check(r == c.Item::netFun(id, msg.data, &msg));
        return 0;
    }
    const size_t n = bytes.size();
    if (which == mSetmulti && n >= 8)
        check(r == c.Item::netFun(id, msg.data, &msg));
    else
        check(r == 1);
    auto int32At = [&](size_t i)
    {
        int32_t v = 0;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        return v;
    };
    check(c.areaChanges.size() == (which == mServerSetpos && n >= 12 ? 1u : 0u));
    if (!c.areaChanges.empty())
        check((c.areaChanges[0] == std::array<int32_t, 3>{int32At(0), int32At(1), int32At(2)}));
    check(c.relived == (which == mReLive ? 1 : 0));
    if (which == mReLive)
    {
        check(c.reliveValues.has_value() == (n >= 8));
        if (n >= 8)
            check((*c.reliveValues == std::array<int32_t, 2>{int32At(0), int32At(1)}));
        check(!c.dt.rolescp.GetBOOL(14));
    }
    check(c.dead == (which == mDead ? 1 : 0));
    if (which == mDead)
        check(c.GetDeadState() == 1);
    check(c.raged == (which == mRage ? 1 : 0));
    if (which == mSetNetMultiDbRow)
        check(c.records == walkRecords(bytes));
    else
        check(c.records.empty());
    if (which == mAreaChg && n >= 4)
        check(c.dt.rolescp.GetInt(9) == int32At(0));
    if (which == mSetDisCfg && n >= 2)
        check(c.dt.rolesvp.GetByte(33) == uint8_t(bytes[0]));
    if (which == mChatContent)
    {
        const std::optional<ChatLine> line = parseChat(bytes);
        for (size_t slot = 0; slot < world->chatRows.size(); ++slot)
        {
            TBDATA::CDBRow& row = world->chatRows[slot];
            // A line with a text longer than its column changes no row.
            if (line && line->slot == slot && line->longest + 1 <= kTextColumn)
            {
                check(textOf(row.GetString(3)) == line->message);
                check(row.GetInt(4) == line->sender);
            }
            else
            {
                check(textOf(row.GetString(3)) == chatBefore[slot].first);
                check(row.GetInt(4) == chatBefore[slot].second);
            }
        }
    }
    return 0;
}
