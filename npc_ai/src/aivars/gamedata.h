#pragma once
// The NPC's game data: what scripts, target rules and the world registry
// read of an NPC by name ("hp", "team", "isdead", ...). A few values are
// stored here; the others, and the stored ones once the NPC's rows are
// open, come from the game database, read afresh at every call so that
// a value the server writes shows at the next read.
//
// The proxy owns it; the brain, the AI variables and the world registry
// reach it through the NPC's context record. Main thread only.
#include <cstdint>
#include <utility>
#include <vector>

#include "scriptobject.h"
#include "tbdata.h"

// One stored variable as the data editors list it: a 32-bit integer.
struct DataDefEntry
{
    static constexpr int kNameSize = 64;
    static constexpr int32_t kInt32 = 1;

    char name[kNameSize] = {};
    int32_t type = kInt32;
    int32_t size = 4;

    DataDefEntry() = default;
    // The name is cut to 63 bytes; the rest of the buffer stays zero.
    explicit DataDefEntry(const char* name);
};

// The named-data interface the game data and the brain's AI data share.
class IDataBase
{
public:
    // Leaves the native-object table: a script's handle of it answers null.
    virtual ~IDataBase();
    // Appends the definitions of the variables the object stores.
    virtual void GetDataDefs(std::vector<DataDefEntry>& out) = 0;
    // The variable's value; empty for a name the object does not answer.
    virtual script::VREF GetDt(const char* name) = 0;
    // Sets a stored variable from its decimal text (atoi); other names,
    // and a null name or text, are ignored.
    virtual void SetDt(const char* name, const char* value) = 0;
};

class GameData : public IDataBase
{
public:
    // Act ids with a weight: the walk (move) and turn acts the movement
    // steps choose from.
    using ActWeights = std::vector<std::pair<int32_t, float>>;

    // The column of the run-info row that holds the packed state word.
    static constexpr int kRunStateColumn = 44;

    GameData() = default;
    GameData(const GameData&) = delete;
    GameData& operator=(const GameData&) = delete;

    void GetDataDefs(std::vector<DataDefEntry>& out) override;
    script::VREF GetDt(const char* name) override;
    void SetDt(const char* name, const char* value) override;

    // Stores the role row ("rolescp") and the role value row ("rolessvp"),
    // then opens the instance row ("NpcInstInfo" of "k_g_server.mdb", keyed
    // by the uid as it is now) and the run-info row ("GameRunInfo" of
    // "AIPack.mdb", key 0), replacing the ones opened before.
    void SetGameDB(xref<TBDATA::CDBRow> roleRow, xref<TBDATA::CDBRow> roleValueRow);

    // Column 2 of the role row while it is valid, else the stored hp.
    int32_t GetHp() const;
    // Column 6 of the role value row while it is valid, else the stored one.
    int32_t GetFullHp() const;
    // Column 14 of the role value row while it is valid, else the stored
    // type (1 marks a player).
    int32_t GetType() const;
    // Column 9 of the role row while it is valid, else 0.
    int32_t GetArea() const;
    // Column 5 of the role row while it is valid, else 0.
    int32_t GetRoleType() const;
    // 1 when column 14 of the role row is true, and when there is no valid
    // role row; else 0.
    int32_t IsDead() const;
    // Column 1 of the instance row while it is valid, else the stored data
    // id (0: nothing writes it).
    int32_t GetDataId() const;
    // Column 1 of the run-info row while it is valid, else 0.
    int32_t GetTeamNum() const;
    int32_t GetUid() const { return m_uid; }
    int32_t GetTili() const { return m_tili; }
    int32_t GetTeam() const { return m_team; }
    int32_t GetProfession() const { return m_profession; }
    int32_t GetSpace() const { return m_space; }
    int32_t GetCurSpace() const { return m_space; }

    void SetUid(int32_t v) { m_uid = v; }
    void SetHp(int32_t v) { m_hp = v; }
    void SetFullHp(int32_t v) { m_fullHp = v; }
    void SetTili(int32_t v) { m_tili = v; }
    void SetTeam(int32_t v) { m_team = v; }
    void SetType(int32_t v) { m_type = v; }
    void SetProfession(int32_t v) { m_profession = v; }
    void SetSpace(int32_t v) { m_space = v; }
    void SetCurSpace(int32_t v) { m_space = v; }

    // The bytes of the run-info row's state column and their count; null
    // and 0 without a valid row.
    const char* GetRunInfoBinary(uint16_t* length) const;
    // The packed 64-bit state word of the run-info row, little-endian; 0
    // without a valid row and when the column holds fewer than 8 bytes
    // (never read past what is stored).
    uint64_t GetRunStateWord() const;
    // The state word of n stored bytes: little-endian, 0 unless n >= 8.
    static uint64_t StateWord(const char* bytes, uint16_t n);

    // The walk and turn weights. SetActWeight gives the first walk pair of
    // that id the weight, else the first turn pair, else changes nothing;
    // SetAllActWeights gives every pair the weight; SetWalkActs and
    // SetTurnActs replace a list by one pair (id, 100.0) per id, in order.
    void SetActWeight(int32_t actId, float weight);
    void SetAllActWeights(float weight);
    void SetWalkActs(const std::vector<int32_t>& ids);
    void SetTurnActs(const std::vector<int32_t>& ids);
    // The brain's names for the same two operations.
    void SetActProb(int32_t actId, float weight) { SetActWeight(actId, weight); }
    void SetAllActProb(float weight) { SetAllActWeights(weight); }
    // Clears out, then appends the id of every turn (move: walk) pair whose
    // weight is above 0, in order.
    void GetTurnActs(std::vector<int32_t>& out) const;
    void GetMoveActs(std::vector<int32_t>& out) const;
    const ActWeights& WalkActs() const { return m_walkActs; }
    const ActWeights& TurnActs() const { return m_turnActs; }

    // The movement class the move steps pick their acts by.
    int32_t moveClass = 0;

    const xref<TBDATA::CDBRow>& RoleRow() const { return m_roleRow; }
    const xref<TBDATA::CDBRow>& RoleValueRow() const { return m_roleValueRow; }
    const xref<TBDATA::CDBRow>& InstanceRow() const { return m_instanceRow; }
    const xref<TBDATA::CDBRow>& RunInfoRow() const { return m_runInfoRow; }

private:
    static bool Valid(const xref<TBDATA::CDBRow>& row) { return row && row->IsValid(); }

    int32_t m_uid = 0;
    int32_t m_hp = 88;
    int32_t m_fullHp = 100;
    int32_t m_tili = 100;
    int32_t m_team = 0;
    int32_t m_type = 2;
    int32_t m_profession = 0; // written by SetDt, never read
    int32_t m_dataId = 0;
    int32_t m_space = 0;
    xref<TBDATA::CDBRow> m_roleRow;
    xref<TBDATA::CDBRow> m_roleValueRow;
    xref<TBDATA::CDBRow> m_instanceRow;
    xref<TBDATA::CDBRow> m_runInfoRow;
    ActWeights m_walkActs;
    ActWeights m_turnActs;
};
