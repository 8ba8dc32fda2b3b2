#pragma once
// The head look-at of one NPC brain: while the NPC plays one of the chosen
// actions, the controller takes over the head bone of its skeleton and
// turns it about the vertical axis, at a fixed rate, toward the brain's
// current target (the target reference of the NPC's AI data), for as long
// as the target stays within maxAngle of where the neck points. Leaving
// that angle, losing the target or being disabled gives the bone back to
// the animation with the current blend time.
//
// The bones are reached through the body's pose (the record's pose
// manager): a bone's forward direction is the first row of its world
// matrix on the ground plane, its position the translation row; the
// rotation applied to the head is (0, 0, -headTurn). The brain owns it,
// steps it every frame and tells it each action entered. Main thread only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aicontext.h"

class HeadLookAt
{
public:
    // Bone control modes of the pose.
    static constexpr int kTakeOver = 2;
    static constexpr int kGiveBack = 0;

    void SetBody(BTreeRunData* record) { body = record; }
    // Stores both names and the limit (degrees); with a body, gives a held
    // head bone back and looks both bones up again (an unknown name leaves
    // its index negative).
    void LookAtBone(const char* head, const char* neck, float maxAngleDegrees);
    // Replaces the (action id, blend time) pairs looked during.
    void LookTarActs(std::vector<std::pair<int32_t, int32_t>> pairs);
    // Enables with the pair's blend time for a listed action, else
    // disables with 1000 ms.
    void OnActEnter(int32_t actionId);
    // Nothing when already in that state. Switching on with a body resolves
    // the bones still unknown, the neck falling back to "Bip01 Neck".
    void Enable(uint8_t on, int32_t time);
    // One frame: measure, start or stop, and turn the head at most
    // elapsedMs x rate / 1000 radians toward the target.
    void Update(int32_t elapsedMs);

    // Reads the neck's, the head's and the target's directions; false when
    // a bone's forward direction is shorter than 0.3 on the ground plane or
    // there is no target.
    bool Measure();
    // Takes the head bone over (once).
    void Start();
    // Gives the head bone back (once).
    void Stop();

    BTreeRunData* body = nullptr; // not owned
    int32_t headBone = -1;
    int32_t neckBone = -1;
    float neckYaw = 0.0f;
    float headYaw = 0.0f;
    float targetYaw = 0.0f;
    float maxAngle = 1.5707964f;
    float headTurn = 0.0f;
    float rate = 1.0f; // radians per second
    std::string headName = "Bip01 Head";
    std::string neckName = "Bip01 Neck";
    uint8_t active = 0;
    int32_t blendTime = 2000;
    uint8_t enabled = 0;
    std::vector<std::pair<int32_t, int32_t>> lookActs;

private:
    IObjPoseMgr* Pose() const;
};
