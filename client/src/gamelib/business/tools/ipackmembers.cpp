// The item package's queries behind its script methods: equipped items and
// item sets, the weapon's ammunition, table and pack hash codes, the pack
// search text, the display settings and the messages to the server.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "game/user/ksself.h"
#include "gamelib/business/tools/ipack.h"
#include "gamelib/business/tools/ipacktexts.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "tbdata.h"

namespace
{
// A negative 32-bit code. Several methods below also hand it out as their integer answer, so
// callers compare against it exactly.
constexpr int32_t kFail = IPack::kPackFail;
const char* const kGoods = CGameStatic::kGoodsDb;

// The last argument 0 means a missing row is not created, unlike the 1 used for temporary rows.
// The lookup then gives a row that fails IsValid, so callers test that before reading a column.
TBDATA::CDBRow keyed(const char* table, int32_t key, const char* db = kGoods)
{
    return TBDATA::CDBRow(db, table, 0, &key, 0);
}

// The reference is tested first, because a table that was never set is null and cannot be asked
// whether it is ready.
bool ready(const xref<TBDATA::CDBTable>& table)
{
    return table && table->IsReady();
}

bool ready(const xref<TBDATA::CDBRow>& row)
{
    return row && row->IsValid();
}
} // namespace

// Compares slots, not entries: column 12 of the wanted entry's Items row is matched against column
// 12 of each equipped item's definition. The first match wins, and an unknown entry, an unready
// table and an empty slot all answer -1.
int64_t IPack::GetEquipedItemId(int entry)
{
    TBDATA::CDBRow item = keyed("Items", entry);
    if (!item.IsValid())
        return -1;
    if (!ready(equipTable))
        return -1;
    const int slot = item.GetInt(12);
    const int count = equipTable->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = equipTable->GetRow(i);
        if (!ready(row))
            continue;
        // Column 1 of a PlayerItems row is the entry, which leads to the definition; column 0 is
        // the serial that is returned.
        TBDATA::CDBRow equipped = keyed("Items", row->GetInt(1));
        if (equipped.IsValid() && equipped.GetInt(12) == slot)
            return row->GetBigInt(0);
    }
    return -1;
}

int IPack::GetEquipPackageCount(int packageId)
{
    // An unknown set answers -1, while a known set with no equipped table ready answers 0, so
    // callers can tell the two apart.
    if (!keyed("ItemPackage", packageId).IsValid())
        return -1;
    if (!ready(equipTable))
        return 0;
    int pieces = 0;
    const int count = equipTable->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = equipTable->GetRow(i);
        if (!ready(row))
            continue;
        TBDATA::CDBRow item = keyed("Items", row->GetInt(1));
        // Rows are counted, not distinct entries: two equipped items of the same entry add two
        // pieces.
        if (item.IsValid() && item.GetInt(50) == packageId)
            ++pieces;
    }
    return pieces;
}

// Compares two neighbouring columns by skill id. For 3 pieces it reads columns 20 and 19; if 20
// holds ids 5 and 7 and 19 holds 5, only 7 is returned. An id found in both is dropped even when
// its value differs.
std::string IPack::GetItemPackageSkill(int packageId, int pieces)
{
    if (pieces <= 0)
        return std::string();
    TBDATA::CDBRow package = keyed("ItemPackage", packageId);
    if (!package.IsValid())
        return std::string();
    // Column n+17 holds what n pieces grant; only what n-1 pieces did not
    // grant yet is new. A column past the row reads as nothing.
    const int64_t column = int64_t(pieces) + 17;
    if (column >= package.GetFieldCount())
        return std::string();
    std::map<int, int> current;
    if (const char* text = package.GetString(int(column)))
        ipack::ReadPairs(text, current);
    std::map<int, int> previous;
    // A single piece has no smaller step to subtract, so all its skills count as new and column 17
    // is not read.
    if (pieces >= 2)
        if (const char* text = package.GetString(int(column - 1)))
            ipack::ReadPairs(text, previous);
    std::map<int, int> fresh;
    for (const auto& [id, value] : current)
        if (!previous.count(id))
            fresh.emplace(id, value);
    return ipack::PairList(fresh);
}

int64_t IPack::IsEquipedItem(int entry)
{
    // The failure code as a 64-bit value: low half 0x80004005, high half set.
    constexpr int64_t kNotEquipped = kFail;
    if (!ready(equipTable))
        return -1;
    char select[128];
    std::snprintf(select, sizeof select, "SELECT * FROM PlayerItems WHERE entryId=%d AND equippos>0", entry);
    TBDATA::CDBTable found;
    // The query also receives equipTable, which the similar one in GetEquipWeapon does not, hence
    // the readiness check above.
    found.Select(kGoods, select, equipTable.get());
    if (!found.IsReady() || found.GetRowCount() < 1)
        return kNotEquipped;
    xref<TBDATA::CDBRow> row = found.GetRow(0);
    if (!row)
        return kNotEquipped;
    // A successful lookup has a side effect: the found row becomes weaponRow.
    weaponRow = row;
    return row->GetBigInt(0);
}

// Sets the current weapon that the ammunition methods fall back on, so it has to run before they
// are called without a weapon entry. When no equipped row is found it returns before touching any
// of that state.
int IPack::GetEquipWeapon(int entry)
{
    char select[128];
    std::snprintf(select, sizeof select, "SELECT * FROM PlayerItems WHERE entryId=%d AND equippos>0", entry);
    TBDATA::CDBTable found;
    found.Select(kGoods, select);
    if (!found.IsReady() || found.GetRowCount() < 1)
        return kFail;
    weaponRow = found.GetRow(0);
    weaponExtendRow = new TBDATA::CDBRow(kGoods, "ItemExtend", 0, &entry, 0);
    if (weaponExtendRow->IsValid())
        ParseAmmoLimits(weaponExtendRow->GetString(6), weaponExtendRow->GetString(7), weaponAmmo);
    return 0;
}

// Pairs two ";" lists by position: types "1;2" with maxima "30;60" give {1: 30, 2: 60}. The map is
// cleared first, so a failure leaves it empty, and a repeated type keeps its last maximum.
int IPack::ParseAmmoLimits(const char* types, const char* maxima, std::map<int, int>& limits)
{
    limits.clear();
    if (!types || !*types || !maxima || !*maxima)
        return kFail;
    const std::vector<int> kinds = ipack::SplitNumbers(types, ';');
    const std::vector<int> counts = ipack::SplitNumbers(maxima, ';');
    // Lists of different length cannot be paired by position, so none of the pairs is taken.
    if (kinds.size() != counts.size())
        return kFail;
    for (size_t i = 0; i < kinds.size(); ++i)
        limits[kinds[i]] = counts[i];
    return 0;
}

// Points limits at the member map for the current weapon, or at the caller's scratch for a given
// entry. The scratch map must therefore outlive the use of limits.
int IPack::WeaponAmmo(int weapon, std::map<int, int>& scratch, const std::map<int, int>*& limits)
{
    if (weapon < 1)
    {
        limits = &weaponAmmo;
        return 0;
    }
    TBDATA::CDBRow extend = keyed("ItemExtend", weapon);
    if (!extend.IsValid())
        return kFail;
    // The parse result is not passed on: a row without usable lists still answers 0, with an empty
    // map. GetWeaponAmmoMaxNum checks for that itself.
    ParseAmmoLimits(extend.GetString(6), extend.GetString(7), scratch);
    limits = &scratch;
    return 0;
}

int IPack::GetWeaponAmmoEntryList(int weapon, std::vector<int>& out)
{
    std::map<int, int> scratch;
    const std::map<int, int>* limits = nullptr;
    if (WeaponAmmo(weapon, scratch, limits) != 0)
        return kFail;
    // Only the types matter here, not their maxima. Types come in ascending order, and each call
    // appends to out without clearing it.
    for (const auto& entry : *limits)
        GetAmmoTypeEntryList(entry.first, out);
    return 0;
}

int IPack::GetAmmoTypeEntryList(int type, std::vector<int>& out)
{
    char select[96];
    std::snprintf(select, sizeof select, "SELECT * FROM ItemExtend WHERE AmmoType=%d", type);
    TBDATA::CDBTable found;
    found.Select(kGoods, select);
    if (!found.IsReady())
        return kFail;
    const int count = found.GetRowCount();
    for (int i = 0; i < count; ++i)
        if (xref<TBDATA::CDBRow> row = found.GetRow(i))
            out.push_back(row->GetInt(0));
    return 0;
}

int IPack::GetWeaponAmmoTypeStr(int weapon, std::string& out)
{
    const char* text = nullptr;
    // Declared outside the branch so that the row is still alive when its text is copied into out.
    TBDATA::CDBRow extend;
    if (weapon < 1)
    {
        if (!ready(weaponExtendRow))
            return kFail;
        text = weaponExtendRow->GetString(6);
    }
    else
    {
        extend.Open(kGoods, "ItemExtend", 0, &weapon, 0);
        if (!extend.IsValid())
            return kFail;
        text = extend.GetString(6);
    }
    if (!text)
        return kFail;
    out = text;
    return 0;
}

int IPack::GetWeaponAmmoMaxNum(int weapon, int type)
{
    std::map<int, int> scratch;
    const std::map<int, int>* limits = nullptr;
    if (WeaponAmmo(weapon, scratch, limits) != 0 || limits->empty())
        return kFail;
    auto it = limits->find(type);
    return it == limits->end() ? kFail : it->second;
}

int IPack::GetAmmoTypeByAmmoEntryId(int entry)
{
    TBDATA::CDBRow extend = keyed("ItemExtend", entry);
    // Column 5 is the ammunition's own type, whereas columns 6 and 7 list the types and maxima a
    // weapon accepts.
    return extend.IsValid() ? extend.GetInt(5) : kFail;
}

int IPack::GetAmmoMaxNumByAmmoEntryId(int entry)
{
    const int type = GetAmmoTypeByAmmoEntryId(entry);
    if (type == kFail)
        return kFail;
    // Looks only at the current weapon's limits, so the answer depends on the last GetEquipWeapon.
    auto it = weaponAmmo.find(type);
    return it == weaponAmmo.end() ? kFail : it->second;
}

int32_t IPack::GetTableHascord(const char* db, const char* table)
{
    if (!table || !*table)
        return kFail;
    TBDATA::CDBTable whole;
    whole.SelectAll(db, table);
    if (!whole.IsReady())
        return kFail;
    const int32_t code = static_cast<int32_t>(whole.GetTableInterface()->GetTableHascode());
    ixprobe::getInstance()->trace(">>获得表 %s hashcode:%d", table, code);
    return code;
}

int32_t IPack::GetPackHascord(int64_t role, int packId)
{
    char select[192];
    std::snprintf(select, sizeof select,
                  "SELECT * FROM PlayerItems WHERE ownerId=%" PRId64 " AND packId=%d AND state=%d AND equippos<=0",
                  role, packId, 1);
    TBDATA::CDBTable pack;
    pack.Select(kGoods, select);
    if (!pack.IsReady())
        return kFail;
    const int32_t code = static_cast<int32_t>(pack.GetMyhascode());
    ixprobe::getInstance()->trace(">>获得背包id %d hashcode:%d\n ", packId, code);
    return code;
}

std::string IPack::GetPackSearchSQL(std::string_view namePart, int64_t role, int packId)
{
    // An empty search text would be found in every name, so it is turned away before the pack is
    // read.
    if (namePart.empty() || packId <= 0)
        return std::string();
    char conditions[192];
    std::snprintf(conditions, sizeof conditions,
                  "ownerId=%" PRId64 " AND packId=%d AND state=1 AND equippos<=0 AND num>0", role, packId);
    const std::string select = std::string("SELECT * FROM PlayerItems WHERE ") + conditions;
    TBDATA::CDBTable pack;
    pack.Select(kGoods, select.c_str());
    if (!pack.IsReady())
        return std::string();
    std::set<int> matched;
    const int count = pack.GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = pack.GetRow(i);
        if (!row)
            continue;
        const int entry = row->GetInt(1);
        // Stacks of an entry that already matched need no second definition lookup.
        if (matched.count(entry))
            continue;
        TBDATA::CDBRow item = keyed("Items", entry);
        const char* name = item.IsValid() ? item.GetString(3) : nullptr;
        // A plain byte search, so upper and lower case differ and the text may stand anywhere in
        // the name.
        if (name && *name && std::string_view(name).find(namePart) != std::string_view::npos)
            matched.insert(entry);
    }
    if (matched.empty())
        return std::string();
    return select + ipack::SearchAlternatives(conditions, matched);
}

int IPack::GetDisplayConfig(int32_t role, int index)
{
    TBDATA::CDBRow row = keyed("rolesvp", role, CGameStatic::kServerDb);
    if (!row.IsValid())
        return -1;
    return CGameStatic::GetDigitFlag(row.GetByte(33), index) ? 1 : 0;
}

// Answers -1 without a role row, 0 when the setting already has that value and 1 when a change was
// asked for. The local row is not written, so GetDisplayConfig does not see the new value from
// this call.
int IPack::SetDisplayConfig(int32_t role, int index, bool on)
{
    TBDATA::CDBRow row = keyed("rolesvp", role, CGameStatic::kServerDb);
    if (!row.IsValid())
        return -1;
    const uint8_t before = row.GetByte(33);
    uint8_t after = before;
    CGameStatic::SetDigitFlag(after, on, index);
    if (after == before)
        return 0;
    // The server writes the row and sends it back; the client only asks.
    const uint8_t message[2] = {after, static_cast<uint8_t>(index)};
    // Traffic is counted only when the message was handed over: 10 characters of name plus 2 bytes
    // make 12.
    if (SendPackMessage("_SetDisCfg", message, int(sizeof message)))
        CGameStatic::FlowStatAdd(uint32_t(std::strlen("_SetDisCfg") + sizeof message), 0);
    return 1;
}

bool IPack::SendPackMessage(const char* name, const void* data, int length)
{
    ksSelf* self = ksSelf::s_pSelf;
    // Without a character, or without its parent, nothing is sent and the caller gets false. True
    // means only that the message was passed to tos.
    Item* parent = self ? self->getParent() : nullptr;
    if (!parent)
        return false;
    parent->tos(name, data, length, 0);
    return true;
}

void IPack::UseGoods(int32_t value)
{
    uint8_t message[4];
    // Packs the value lowest byte first whatever the machine's byte order: 258 becomes 2, 1, 0, 0.
    // The shift works on an unsigned copy, so negative values keep their bit pattern.
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    SendPackMessage("UseGoods", message, int(sizeof message));
    // Counted whether or not a character took it.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen("UseGoods") + sizeof message), 0);
}
