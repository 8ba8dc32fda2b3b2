#pragma once
// CPhyHitWorld ("HitBoxMgr"): the arena in which the hit boxes of many hit
// bodies are tested against each other. Each frame, while any attack box is
// active, it poses the bodies' boxes at one to four sub-step times between
// the previous step and now (at most 20 ms apart unless the frame gap is
// above 80 ms), tests each attack box against the hurt boxes of every
// eligible body of another group (body bounds, box bounds, then the exact
// shape test), and reports each hit to the listeners of the hit body, then
// of the attacker.
//
// Listeners run inside the step. One that removes or deletes a body, or
// changes boxes, must not make the step walk freed memory: the step works
// on the bodies as they stood when it began, holds each of them for its
// length, and skips a body that has left the world or been deleted since,
// and a box that is no longer there.
//
// Each step also records, through the world's recorder (made once the
// world is placed in a tree), every enabled or
// armed box of every body; a recorded frame played back is drawn by the
// world it reaches in the colours of the live debug drawing.
#include <cstdint>
#include <memory>
#include <vector>

#include "d3dx9math.h"
#include "ihitbody.h"
#include "item.h"
#include "objptr.h"
#include "objrecorder.h"
#include "scrivomembers.h"

class HitBody;
class CPhyHitWorld;

// A recorded box, as the recorder stores it and playback draws it.
struct RecordedHitBox
{
    int32_t bodyId = 0;
    int32_t id = 0;
    char name[17] = {};
    int32_t shape = 0;
    int32_t hurtType = 0;
    bool armed = false;
    D3DXVECTOR3 size{0, 0, 0};
    D3DXMATRIX world;
};

// The world's recorder ("HitBoxMgr"): one frame is every enabled or armed
// box of the world's bodies at the step.
class HitWorldRecorder : public ObjRecorder
{
public:
    explicit HitWorldRecorder(CPhyHitWorld& w);
    void RecordFrame(std::vector<uint8_t>& out) override;
    void PlayFrame(const uint8_t* data, size_t size) override;

    // A frame's bytes as boxes; false for bytes that are no such frame.
    static bool Decode(const uint8_t* data, size_t size, std::vector<RecordedHitBox>& out);
    static void Encode(const std::vector<RecordedHitBox>& boxes, std::vector<uint8_t>& out);

private:
    CPhyHitWorld& m_world;
};

class CPhyHitWorld : public Item, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(CPhyHitWorld, "CPhyHitWorld", Item, Item)
    SCRIVO_MEMBER_TABLE(CPhyHitWorld, Item)

public:
    // The colours of attack and hurt box outlines.
    static constexpr uint32_t kAttackColour = 0xffff0000u;
    static constexpr uint32_t kHurtColour = 0xff007700u;

    // Counting is the item's; the referable part's links have their own names.
    using Item::AddRef;
    using Item::Release;

    CPhyHitWorld();
    ~CPhyHitWorld() override;

    void update() override;
    void OnUpdate(unsigned long tick) override;
    // The recorder comes with the world's place in a tree: a class's
    // prototype, never placed, must not take part in recording and
    // playback.
    void OnSetParent() override;
    void OnCreated() override;
    bool OnDelete() override;
    // The clock item's time while it lives, else the item's own.
    int64_t currentTimeMillis() override;

    // A body already in the list is traced and stays where it is.
    void AddBody(HitBody* b);
    // The last body takes the removed one's place.
    void RemoveBody(HitBody* b);
    bool HasBody(const HitBody* b) const;
    void SetClock(Item* clockItem);
    // "fps": the step interval in ms from frames per second.
    void SetFps(long n);
    void SetCDDuration(long ms);
    void SwitchCD(long on);
    void SetRecId(int32_t id);

    // One step at `now` (what OnUpdate runs when detection is on).
    void Step();
    // The boxes as the debug flags choose them, through the drawing service.
    void DrawBoxes();
    // Recorded boxes, drawn as the live ones are.
    void DrawRecorded(const std::vector<RecordedHitBox>& boxes);
    // Every enabled or armed box of every body, for the recorder.
    void CollectRecorded(std::vector<RecordedHitBox>& out) const;
    // The boxes as the last step left them, before it disarmed them.
    const std::vector<RecordedHitBox>& LastFrame() const { return m_lastFrame; }

    // The step's sub-step offsets for a gap of dt ms, first to last.
    static std::vector<int32_t> SubStepOffsets(uint32_t dt);
    // Where the attacker at pa stands seen from the target at pt turned by
    // yaw, in degrees within [-180, 180].
    static float HitAngle(const D3DXVECTOR3& pa, const D3DXVECTOR3& pt, float yaw);
    // Whether the attacker's group may hit the target's.
    static bool GroupsMayHit(int32_t attacker, int32_t target);
    // The exact shape test of an attack box against a hurt box; the
    // contact fields of the report on contact.
    static bool ShapeTest(const HitBox& a, const HitBox& v, HitReport& r);

    // The process-wide hit counter (numbers the hit traces).
    static uint32_t& HitCounter();

    std::vector<HitBody*> bodies;
    int64_t now = 0;
    int64_t lastStepTime = 0;
    int32_t debugFlags = 0;
    int64_t detectUntil = 0;
    VREF testSubject;
    int32_t stepInterval = 25;
    bool attacking = false;
    std::unique_ptr<HitWorldRecorder> recorder;

private:
    struct ActiveBox
    {
        script::VREFT<HitBody> body;
        size_t index;
    };
    bool Live(const script::VREFT<HitBody>& b) const;
    void SubStep(const std::vector<script::VREFT<HitBody>>& list, const std::vector<ActiveBox>& attacks,
                 const std::vector<const HitBody*>& quiet, int32_t offset, bool first);
    void HitTests(const std::vector<script::VREFT<HitBody>>& list, const std::vector<ActiveBox>& attacks);
    // Delivers one hit; false when a listener ended one of the two bodies.
    bool Report(HitBody& attacker, size_t attackIndex, HitBody& target, size_t targetIndex, HitReport& r);
    void DrawOutline(HitBox& b, uint32_t colour);

    script::VREFT<Item> m_clock;
    std::vector<RecordedHitBox> m_lastFrame;
};
