#pragma once
// An NPC's action tables ("AIAct", "statedef", "AIActProp", "ActSwitch" of
// its Access database): which ids a named action stands for, how long an
// action plays and how far it turns the NPC, which actions idle, move and
// turn, which action bridges two others, and which move fits a direction
// and a speed. No messages of its own: missing tables or rows give empty
// lists, zero times and -1 ids, and callers report.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tbdata.h"

struct BehavProp
{
    int32_t actId = 0;
    int32_t actTime = 0; // ms
    int32_t param2 = 0;
    int32_t param3 = 0;
    float value4 = 0.0f;
    // The step length: how far one play of the act moves the body.
    float value5 = 0.0f;
    float value6 = 0.0f;
    float turnAngle = 0.0f; // radians
    // The act's displacement in the body's frame (x, z); 0 for a row that
    // has none.
    float value8 = 0.0f;
    float value9 = 0.0f;
};

class AIConfig;

class IActProb
{
public:
    virtual BehavProp* GetBehavProp(int actId) = 0;
    // The full configuration behind the interface, null when it is not
    // one: the steps ask on every act, where a dynamic_cast would walk the
    // class chain each time.
    virtual AIConfig* AsConfig() { return nullptr; }

protected:
    ~IActProb() = default;
};

struct ActRec
{
    int32_t actId = 0;
    int32_t actTime = 0;
    xref<TBDATA::CDBRow> row;
};

struct ActSwitchRow
{
    int32_t id;
    int32_t from;
    int32_t to;
};

class AIConfig : public IActProb
{
public:
    AIConfig();
    virtual ~AIConfig();
    AIConfig* AsConfig() override { return this; }

    void SetUserDB(const char* name);
    // Appends to the move, turn and switch lists: a second load lists
    // their rows again.
    void InitFromDB(const char* name);

    // One of the ids of the name, drawn from the plug-in's generator; -1.
    int FindActByName(const char* name) const;
    bool IsIdleAct(int actId) const;
    bool IsMoveAct(int actId) const;
    int FindMoveAct(int direction, float speed) const;
    int FindMoveActIn(int direction, float speed, const std::vector<int32_t>& allowedIds) const;
    std::pair<int, int> FindSwitch(int fromAct, int toAct) const;
    BehavProp* GetBehavProp(int actId) override;
    int GetActTmFromStateDB(int actId) const;
    const char* GetDbName() const { return dbName.c_str(); }

    // Lists the act as a move that has no table row (the test harness's
    // acts): IsMoveAct knows it, the row lookups pass it by.
    void ListMoveAct(int actId);

    void SetWalkActIds(const std::vector<int32_t>& ids) { moveActs = ids; }
    void SetTurnActIds(const std::vector<int32_t>& ids) { turnActs = ids; }
    const std::vector<int32_t>& GetWalkActIds() const { return moveActs; }
    const std::vector<int32_t>& GetTurnActIds() const { return turnActs; }

    uint8_t loaded = 0;
    std::string dbName;
    BehavProp prop;
    xref<TBDATA::CDBRow> propRow;
    std::vector<int32_t> moveActs;
    std::vector<int32_t> turnActs;
    std::vector<ActSwitchRow> switches;
    std::map<std::string, std::vector<ActRec>> actsByName;

private:
    const std::vector<ActRec>* Acts(const char* name) const;
    int FindMove(int direction, float speed, const std::vector<int32_t>* allowed) const;
};
