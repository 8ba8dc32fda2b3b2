// The NPC's game data: stored values, the role rows over them and the
// act weights.
#include "gamedata.h"

#include <cstdlib>
#include <cstring>

#include "qfxnativeobjects.h"
#include "scriptvalue.h"

namespace
{
constexpr char kServerDb[] = "k_g_server.mdb";
constexpr char kAIPack[] = "AIPack.mdb";

script::VREF Int(long value)
{
    return script::VREF(new script::LongObject(value));
}

int32_t Number(const char* text)
{
    return text ? std::atoi(text) : 0;
}
} // namespace

DataDefEntry::DataDefEntry(const char* text)
{
    // strncpy writes no terminator when the text fills the count; the last byte, zeroed by the
    // member's initializer, is what ends a cut name.
    if (text)
        std::strncpy(name, text, kNameSize - 1);
}

void GameData::GetDataDefs(std::vector<DataDefEntry>& out)
{
    // These are the names SetDt can write, without the aliases "life" and "fulllife"; names that
    // GetDt only computes, such as "area" or "isdead", are left out.
    for (const char* name : {"uid", "hp", "fullhp", "tili", "team", "type", "zhiye"})
        out.emplace_back(name);
}

// Values that a database row can override go through their getters, so the choice between row and
// stored value is made in one place; "tili", "team", "uid" and "curspace" have no row and are read
// directly.
script::VREF GameData::GetDt(const char* name)
{
    if (!name)
        return {};
    const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    if (is("hp") || is("life"))
        return Int(GetHp());
    if (is("tili"))
        return Int(m_tili);
    if (is("team"))
        return Int(m_team);
    if (is("fullhp") || is("fulllife"))
        return Int(GetFullHp());
    if (is("type"))
        return Int(GetType());
    if (is("uid"))
        return Int(m_uid);
    if (is("zhiye"))
        return Int(0);
    if (is("area"))
        return Int(GetArea());
    if (is("roletype"))
        return Int(GetRoleType());
    if (is("isdead"))
        return Int(IsDead());
    if (is("dataid"))
        return Int(GetDataId());
    if (is("curspace"))
        return Int(m_space);
    if (is("teamnum"))
        return Int(GetTeamNum());
    return {};
}

void GameData::SetDt(const char* name, const char* value)
{
    if (!name || !value)
        return;
    const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    // Text that does not start with a number counts as 0, so setting "hp" to "abc" stores 0 and
    // does not leave the old value.
    const int32_t v = Number(value);
    // Only the stored copy changes. With a valid role row holding 70, setting "hp" to "50" still
    // reads back 70; the 50 shows once the row is no longer valid.
    if (is("hp") || is("life"))
        m_hp = v;
    else if (is("tili"))
        m_tili = v;
    else if (is("team"))
        m_team = v;
    else if (is("fullhp") || is("fulllife"))
        m_fullHp = v;
    else if (is("type"))
        m_type = v;
    else if (is("uid"))
        m_uid = v;
    else if (is("zhiye"))
        m_profession = v;
    // "area" and every other name: nothing (the area is the role row's).
}

void GameData::SetGameDB(xref<TBDATA::CDBRow> roleRow, xref<TBDATA::CDBRow> roleValueRow)
{
    m_roleRow = std::move(roleRow);
    m_roleValueRow = std::move(roleValueRow);
    // The uid has to be set before this call: a later SetUid does not reopen the instance row, and
    // GetDataId would go on reading the row of the earlier uid.
    const int32_t uid = m_uid;
    m_instanceRow = new TBDATA::CDBRow(kServerDb, "NpcInstInfo", 0, &uid, 0);
    const int32_t zero = 0;
    m_runInfoRow = new TBDATA::CDBRow(kAIPack, "GameRunInfo", 0, &zero, 0);
}

int32_t GameData::GetHp() const
{
    // Validity is tested at each call, so a row that turns invalid brings the stored value back
    // without any reset.
    return Valid(m_roleRow) ? m_roleRow->GetInt(2) : m_hp;
}

int32_t GameData::GetFullHp() const
{
    return Valid(m_roleValueRow) ? m_roleValueRow->GetInt(6) : m_fullHp;
}

int32_t GameData::GetType() const
{
    return Valid(m_roleValueRow) ? m_roleValueRow->GetInt(14) : m_type;
}

int32_t GameData::GetArea() const
{
    return Valid(m_roleRow) ? m_roleRow->GetInt(9) : 0;
}

int32_t GameData::GetRoleType() const
{
    return Valid(m_roleRow) ? m_roleRow->GetInt(5) : 0;
}

int32_t GameData::IsDead() const
{
    // Until SetGameDB has supplied a valid role row the NPC counts as dead, even though GetHp
    // answers the stored default of 88.
    if (!Valid(m_roleRow))
        return 1;
    return m_roleRow->GetBOOL(14) ? 1 : 0;
}

int32_t GameData::GetDataId() const
{
    return Valid(m_instanceRow) ? m_instanceRow->GetInt(1) : m_dataId;
}

int32_t GameData::GetTeamNum() const
{
    return Valid(m_runInfoRow) ? m_runInfoRow->GetInt(1) : 0;
}

const char* GameData::GetRunInfoBinary(uint16_t* length) const
{
    if (!Valid(m_runInfoRow))
    {
        if (length)
            *length = 0;
        return nullptr;
    }
    return m_runInfoRow->GetBinary(kRunStateColumn, length);
}

uint64_t GameData::GetRunStateWord() const
{
    // The zero start matters if the column read leaves the length unwritten: StateWord then
    // answers 0.
    uint16_t n = 0;
    const char* bytes = GetRunInfoBinary(&n);
    return StateWord(bytes, n);
}

uint64_t GameData::StateWord(const char* bytes, uint16_t n)
{
    if (!bytes || n < 8)
        return 0;
    uint64_t word = 0;
    // Going from the last byte to the first puts byte 0 in the lowest bits: 01 02 followed by six
    // zeros gives 0x0201, or 513. The cast to uint8_t is needed because a signed char of 0xFF
    // would widen to all ones and overwrite the higher bytes. Bytes past the eighth are ignored.
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | static_cast<uint8_t>(bytes[i]);
    return word;
}

void GameData::SetActWeight(int32_t actId, float weight)
{
    for (ActWeights* list : {&m_walkActs, &m_turnActs})
        for (auto& pair : *list)
            if (pair.first == actId)
            {
                pair.second = weight;
                // Returning at the first match means that an id present in both lists keeps its
                // turn weight: setting it to 0 removes it from GetMoveActs but not from
                // GetTurnActs.
                return;
            }
}

// A weight of 0 empties what GetTurnActs and GetMoveActs answer but keeps the pairs, so
// SetActWeight can bring single acts back.
void GameData::SetAllActWeights(float weight)
{
    for (ActWeights* list : {&m_walkActs, &m_turnActs})
        for (auto& pair : *list)
            pair.second = weight;
}

void GameData::SetWalkActs(const std::vector<int32_t>& ids)
{
    // Weights set earlier are lost with the old pairs, so any SetActWeight has to follow this
    // call. A repeated id makes two pairs, of which SetActWeight reaches only the first.
    m_walkActs.clear();
    for (int32_t id : ids)
        m_walkActs.emplace_back(id, 100.0f);
}

void GameData::SetTurnActs(const std::vector<int32_t>& ids)
{
    m_turnActs.clear();
    for (int32_t id : ids)
        m_turnActs.emplace_back(id, 100.0f);
}

namespace
{
void Weighted(const GameData::ActWeights& list, std::vector<int32_t>& out)
{
    out.clear();
    // The weight works only as a switch here: 0.5 and 100.0 both let the id through, and the
    // caller gets no weights with the ids.
    for (const auto& [id, weight] : list)
        if (weight > 0.0f)
            out.push_back(id);
}
} // namespace

void GameData::GetTurnActs(std::vector<int32_t>& out) const
{
    Weighted(m_turnActs, out);
}

void GameData::GetMoveActs(std::vector<int32_t>& out) const
{
    Weighted(m_walkActs, out);
}

// A base destructor runs for every derived object, so derived classes need no removal of their
// own.
IDataBase::~IDataBase()
{
    qfx::NativeObjectTable::instance().removeObject(this);
}
