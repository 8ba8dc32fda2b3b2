#pragma once
// The action sequence recorder: while an NPC's AI runs, where it moved, how
// its heading changed and which actions it played, each stamped with the
// milliseconds since the recording started, saved as a text file for
// tuning. The brain binds the body's physics and state machine, starts,
// feeds Record once per update, stops and saves.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"

class IPhysics4Game;
class FsmInterface;

struct MoveSample
{
    int32_t time = 0;
    D3DXVECTOR3 offset{0, 0, 0}; // position minus the start position
};

struct TurnSample
{
    int32_t time = 0;
    float turn = 0.0f; // heading minus the start heading, not wrapped
};

struct ActSample
{
    int32_t time = 0;
    int32_t actId = 0;
};

class ActSeqRec
{
public:
    ActSeqRec() = default;
    virtual ~ActSeqRec();

    // Neither object is owned; both must outlive the recording.
    bool Bind(IPhysics4Game* position, FsmInterface* action);
    // False (nothing changed) without both objects; else empties the lists
    // and puts the first sample of each.
    bool Start(int64_t now);
    // Ends the recording; the samples stay. True when a position object is
    // bound.
    bool Stop();
    // Appends the samples that moved by more than 0.01 since the last one,
    // and an action change. True while not recording (nothing recorded);
    // false without both objects.
    bool Record(int64_t now);
    // "[plan]", "[up]", "[roty]" and "[act]" sections; false when the file
    // cannot be opened.
    bool Save(const char* path) const;

    bool Recording() const { return startTime > 0; }

    IPhysics4Game* position = nullptr;
    FsmInterface* action = nullptr;
    std::vector<MoveSample> moves;
    std::vector<TurnSample> turns;
    std::vector<ActSample> actions;
    D3DXVECTOR3 startPos{0, 0, 0};
    float startHeading = 0.0f;
    int64_t startTime = 0;

private:
    D3DXVECTOR3 Position() const;
};
