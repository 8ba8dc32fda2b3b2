// The combat log: a fight record of the server becomes up to twenty lines of
// text from FightInfoRole (GameUI.mdb), filled with the hit's names and
// numbers and handed to the start script's "WriteFightInfo". The table's
// texts, the names shown for the player and for hidden names and the names
// of the attribute attack types are read and translated once per process:
// later changes of the table or the procedures are not seen.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gamefightlines.h"
#include "gamestatic.h"
#include "gamestatic3d.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "item.h"
#include "ixprobe.h"
#include "screen.h"
#include "scrivoobject.h"
#include "system.h"
#include "tbdata.h"

namespace
{
const char kUiDb[] = "GameUI.mdb";
const char kFightTable[] = "FightInfoRole";
constexpr unsigned kTraceLevel = 565;

using fightinfo::caches;

// One record, read field by field (little-endian); the extra flags only from
// the 24-byte form.
struct FightRecord
{
    int32_t hitter = 0;
    int32_t hit = 0;
    int32_t damage = 0;
    uint8_t attType = 0;
    int16_t attDamage = 0;
    int16_t thirdDamage = 0;
    uint8_t critical = 0;
    uint8_t second = 0;
    bool extended = false;
    uint8_t extra[4] = {0, 0, 0, 0};
};

int32_t readI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int16_t readI16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

FightRecord readRecord(const void* record, const void* extended)
{
    const auto* p = static_cast<const uint8_t*>(record);
    FightRecord r;
    r.hitter = readI32(p);
    r.hit = readI32(p + 4);
    r.damage = readI32(p + 8);
    r.attType = p[12];
    r.attDamage = readI16(p + 14);
    r.thirdDamage = readI16(p + 16);
    r.critical = p[18];
    r.second = p[19];
    if (extended)
    {
        const auto* x = static_cast<const uint8_t*>(extended);
        r.extended = true;
        for (int i = 0; i < 4; ++i)
            r.extra[i] = x[20 + i];
    }
    return r;
}

// The text value of a procedure's answer; false when it gave none.
bool answerText(const script::CFUNRESULT& r, std::string& out)
{
    if (!r.IsCall() || !r.hasValue())
        return false;
    const char* text = r.value()->to_string();
    out = text ? text : "";
    return true;
}

// Whether the item's script answers the procedure with 1.
bool answersOne(Item* item, const char* procedure)
{
    if (!item || item->isDestroyed())
        return false;
    script::CFUNRESULT r = item->scriptprc(procedure, script::ARGS());
    return r.IsCall() && r.hasValue() && r.value()->to_long() == 1;
}

// The name shown for a character of the record: the player's own text for
// the player, the hidden-name text for a character that hides its name
// (unless the player is an inburst joiner), else its display name.
void nameOf(int roleId, bool isPlayer, bool joiner, std::string& out)
{
    const auto& names = caches().names;
    if (isPlayer)
    {
        const auto it = names.find(1);
        out = it == names.end() ? std::string() : it->second;
        return;
    }
    if (!joiner && answersOne(ScriptCommand::FindUserByID(roleId), "IsNknameHidden"))
    {
        const auto it = names.find(2);
        out = it == names.end() ? std::string() : it->second;
        return;
    }
    CGameStatic_3d::GetNkNameFromRoleId(roleId, out);
}
} // namespace

void CGameStatic_3d::InitAllInfo()
{
    fightinfo::Caches& c = caches();
    if (c.built)
        return;
    c.built = true;
    script::ScrivoObject* start = Screen::screen;
    TBDATA::CDBTable table(kUiDb, kFightTable, true);
    const int rows = table.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const int key = row->GetInt(0);
        if (c.texts.count(key))
            continue;
        fightinfo::FightText entry;
        // A text key without a translation keeps an empty text: its line
        // stays empty rather than showing the raw key.
        if (start)
        {
            const char* textKey = row->GetString(1);
            answerText(start->scriptprc("TranslateLanguage", script::ARGS(textKey ? textKey : "")),
                       entry.text);
        }
        entry.slot = row->GetInt(2);
        c.texts.emplace(key, std::move(entry));
    }
    if (!start)
        return;
    for (int which : {1, 2})
    {
        std::string name;
        if (answerText(start->scriptprc("GetInfoStr", script::ARGS(which)), name))
            c.names[which] = name;
    }
    for (int type : {11, 12, 13, 14, 15, 21, 22, 23})
    {
        std::string name;
        if (answerText(start->scriptprc("GetAttributeAttackName", script::ARGS(type)), name))
            c.attTypes[type] = name;
    }
}

void CGameStatic_3d::GetFightInfoText(const char* db, const char* table, int, int key, int,
                                      const char* params, char separator, script::ScrivoObject* object, int,
                                      int& outInt, std::string& outText)
{
    outText.clear();
    outInt = -1;
    if (!db || !table)
        return;
    const int slot =
        fightinfo::FillLine(key, params ? std::string_view(params) : std::string_view(), separator, outText);
    if (slot == -1 && !caches().texts.count(key))
        return;
    if (object && !object->isDestroyed())
    {
        script::VREFT<script::ScrivoObject> keep(object);
        CGameStatic::ExpandEmbeddedCalls(outText,
                                         [&](const std::vector<std::string>& pieces, std::string& value)
                                         {
                                             script::ARGS args;
                                             for (size_t i = 1; i < pieces.size(); ++i)
                                                 args.add(pieces[i].c_str());
                                             return answerText(object->scriptprc(pieces[0].c_str(), args),
                                                               value);
                                         });
    }
    outInt = slot;
}

void CGameStatic_3d::GetAttTypeName(int type, std::string& out)
{
    const auto& types = caches().attTypes;
    const auto it = types.find(type);
    out = it == types.end() ? std::string() : it->second;
}

const std::string& CGameStatic_3d::ComposeFightLines(const int* keys, size_t count, const char* params)
{
    return fightinfo::ComposeLines(keys, count, params ? std::string_view(params) : std::string_view());
}

void CGameStatic_3d::WriteFightInfo(const void* record, const void* extended)
{
    ixprobe* probe = ixprobe::getInstance();
    if (!Screen::screen)
    {
        probe->traceLevel(kTraceLevel, "CGameStatic_3d::WriteFightInfo 0 screen找不到？\n");
        return;
    }
    if (!record)
    {
        probe->traceLevel(kTraceLevel, "CGameStatic_3d::WriteFightInfo 0 pbase 没有，传入的不正确\n");
        return;
    }
    // Held: the scripts called below may take the screen down.
    script::VREFT<Screen> screen(Screen::screen);
    const FightRecord r = readRecord(record, extended);
    probe->traceLevel(
        kTraceLevel,
        "CGameStatic_3d::WriteFightInfo 1 HitId:%d, BeHitId:%d, Damage:%d, AttTp:%d, AttDmg:%d\n", r.hitter,
        r.hit, r.damage, int(r.attType), int(r.attDamage));
    if (r.damage == 0 && r.attDamage == 0 && r.attType == 0)
    {
        System::Print("CGameStatic_3d::WriteFightInfo pbase 物理伤害和属性伤害都是0\n");
        return;
    }
    InitAllInfo();
    // The lines start empty for every record.
    fightinfo::ComposeLines(nullptr, 0, {});

    const int32_t minusOne = -1;
    TBDATA::CDBRow self(kUiDb, "selfdt", 7, &minusOne, 0);
    if (!self.IsValid())
    {
        System::Print("CGameStatic_3d::WriteFightInfo selfdt 没有记录\n");
        return;
    }
    const int player = self.GetInt(1);
    const bool playerHits = r.hitter == player;
    const bool playerHit = r.hit == player;
    if ((!playerHits && !playerHit) || r.hitter <= 0)
        return;

    const bool joiner = answersOne(ScriptCommand::FindUserByID(player), "IsInburstJoiner");
    std::string hitterName, hitName, typeName;
    nameOf(r.hitter, playerHits, joiner, hitterName);
    // The game UI may go away inside a script call: held while it is used.
    script::VREFT<Item> ui(GetGameUI());
    if (ui && !ui->isDestroyed())
    {
        script::ARGS args;
        args.add(long(playerHits ? 1 : 0));
        args.add(long(r.damage));
        args.add(long(r.attDamage));
        args.add(long(r.attType));
        args.add(long(r.critical));
        args.add(long(r.hit));
        ui->scriptprc("SetFightNum", args);
        if (playerHits && r.critical && !ui->isDestroyed())
            ui->scriptprc("SetHuixin", script::ARGS(1));
    }
    nameOf(r.hit, playerHit, joiner, hitName);
    GetAttTypeName(r.attType, typeName);

    std::string params;
    fightinfo::MakeParams(params, hitterName, hitName, r.damage, typeName, r.attDamage, r.thirdDamage);

    int keys[11];
    size_t count = 0;
    if (r.critical)
        keys[count++] = 0;
    if (r.second)
        keys[count++] = 1;
    keys[count++] = 900;
    if (r.damage > 0)
        keys[count++] = 901;
    if (r.attDamage > 0)
        keys[count++] = 902;
    else if (r.attType > 0 && playerHits)
        keys[count++] = 903;
    if (r.thirdDamage > 0)
        keys[count++] = 904;
    if (r.extended)
        for (int i = 0; i < 4; ++i)
            if (r.extra[i])
                keys[count++] = 100 + i;
    // A copy: the start script's procedure may hand in the next record.
    const std::string joined = ComposeFightLines(keys, count, params.c_str());
    probe->traceLevel(kTraceLevel, "CGameStatic_3d::WriteFightInfo 战斗信息  %s\n", joined.c_str());
    script::ARGS out(joined.c_str());
    out.add(long(playerHit ? 0 : 2));
    if (screen && !screen->isDestroyed())
        screen->scriptprc("WriteFightInfo", out);
}

void CGameStatic_3d::ResetFightInfoForTest()
{
    fightinfo::Reset();
}

void CGameStatic_3d::SeedFightInfoForTest(int key, const char* text, int slot)
{
    fightinfo::Caches& c = caches();
    c.built = true;
    c.texts[key] = fightinfo::FightText{text ? text : "", slot};
}
