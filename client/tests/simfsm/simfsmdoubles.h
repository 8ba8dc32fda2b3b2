/*
 * Lets a test see what the state machine does to its surroundings by appending each call to a
 * public vector, in call order. The model is reached through interface ids in QueryInterface2, the
 * map and the stall display through script call ids in script_callfunc; an id they do not know
 * goes on to the base class. Nothing here empties the vectors, so a test compares with an earlier
 * size or starts with new objects.
 */
#pragma once
// The command-driven state machine's neighbours in its tests: the
// character's model ("Action": a movable that records the acts it plays,
// the act progress and the ground positions), the big map until its owner
// lands ("SetNPCPos" and "SetNPCRotate" recorded), and the stall display
// at the character's child 18 ("SetStallVisible").
#include <string>
#include <vector>

#include "actioninterface.h"
#include "groundposinterface.h"
#include "item.h"
#include "lm3dmovable.h"

class SimTestAction : public LM3D_Movable, public ActionInterface, public GroundPosInterface
{
    LUMO_SCRIPT_CLASS(SimTestAction, "SimTestAction", LM3D_Movable, LM3D_Movable)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        // Each interface is a separate base at its own address inside the object. The cast has to
        // come before the pointer is stored as void*, since the caller turns it back into exactly
        // that interface type.
        if (id == ActionInterface::kId)
        {
            *out = static_cast<ActionInterface*>(this);
            return 1;
        }
        if (id == GroundPosInterface::kId)
        {
            *out = static_cast<GroundPosInterface*>(this);
            return 1;
        }
        return LM3D_Movable::QueryInterface2(id, out);
    }
    void Set_Act(TBDATA::CDBRow* row, float) override
    {
        acts.push_back(row ? row->GetInt(0) : -1);
        // The row is given up here, so column 0 has to be read before this. A call without a row
        // is kept as -1.
        if (row)
            row->release(__FILE__, __LINE__, "SimTestAction::Set_Act");
    }
    void UpdateAct(float p) override { progress.push_back(p); }
    void OnGroundPos(float x, float y, float z) override { ground.push_back({x, y, z}); }
    int32_t GetGroundFlag() override { return 0; }

    std::vector<int> acts;
    std::vector<float> progress;
    struct Point
    {
        float x, y, z;
    };
    std::vector<Point> ground;
};

class BigMapTestItem : public Item
{
    LUMO_SCRIPT_CLASS(BigMapTestItem, "BigMapTestItem", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        const bool pos = id == script::idOf("SetNPCPos");
        if (!pos && id != script::idOf("SetNPCRotate"))
            return Item::script_callfunc(id, args, extra);
        Call c;
        c.pos = pos;
        c.role = args.size() > 0 ? long(args[0]->to_long()) : -1;
        // The value -999 marks an argument that was not passed: a call with two arguments leaves b
        // at -999.
        c.a = args.size() > 1 ? float(args[1]->to_double()) : -999;
        c.b = args.size() > 2 ? float(args[2]->to_double()) : -999;
        calls.push_back(c);
        return script::CFUN_OK;
    }
    struct Call
    {
        bool pos;
        long role;
        float a, b;
    };
    std::vector<Call> calls;
};

class StallTestItem : public Item
{
    LUMO_SCRIPT_CLASS(StallTestItem, "StallTestItem", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::idOf("SetStallVisible"))
            return Item::script_callfunc(id, args, extra);
        shown.push_back(args.size() > 0 ? int(args[0]->to_long()) : -1);
        return script::CFUN_OK;
    }
    std::vector<int> shown;
};
