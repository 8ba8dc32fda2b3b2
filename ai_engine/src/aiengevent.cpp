// World events: their copies, filters and what they still offer.
#include "aiengevent.h"

#include "ainpcinfo.h"

// Holds a world event that the manager matches against NPC records: where it is, whom it targets,
// and what it does to drives inside its core (inEffect) and outside it (outEffect). AppliesTo is
// the target filter shared by the manager's searches and the NPC's periodic update. Lifetime is
// counted through addRef and release, and both ways of copying leave that count out: a copied
// event starts at 0, and an assigned one keeps its own count because its holders have not changed.
AIEngEvent::AIEngEvent(const AIEngEvent& other)
    : id(other.id), position(other.position), viewRadius(other.viewRadius), effectRadius(other.effectRadius),
      targetKeyA(other.targetKeyA), targetNpcId(other.targetNpcId), targetKeyB(other.targetKeyB),
      targetKeyC(other.targetKeyC), targetType(other.targetType), spareInt(other.spareInt),
      priorityEffect(other.priorityEffect), inEffect(other.inEffect), outEffect(other.outEffect),
      text(other.text), sendEventNpcId(other.sendEventNpcId), emergency(other.emergency),
      hateTargetId(other.hateTargetId), refCount(0)
{
}

AIEngEvent& AIEngEvent::operator=(const AIEngEvent& other)
{
    if (this == &other)
        return *this;
    id = other.id;
    position = other.position;
    viewRadius = other.viewRadius;
    effectRadius = other.effectRadius;
    targetKeyA = other.targetKeyA;
    targetNpcId = other.targetNpcId;
    targetKeyB = other.targetKeyB;
    targetKeyC = other.targetKeyC;
    targetType = other.targetType;
    spareInt = other.spareInt;
    priorityEffect = other.priorityEffect;
    inEffect = other.inEffect;
    outEffect = other.outEffect;
    text = other.text;
    sendEventNpcId = other.sendEventNpcId;
    emergency = other.emergency;
    hateTargetId = other.hateTargetId;
    return *this;
}

AIEngEvent::~AIEngEvent() = default;

void AIEngEvent::setValues(int id_, const AIVector3& position_, float viewRadius_, float effectRadius_,
                           int targetNpcId_, int targetKeyB_, int targetKeyC_, int targetType_, int spareInt_,
                           int sendEventNpcId_, int targetKeyA_)
{
    id = id_;
    position = position_;
    viewRadius = viewRadius_;
    effectRadius = effectRadius_;
    targetNpcId = targetNpcId_;
    targetKeyB = targetKeyB_;
    targetKeyC = targetKeyC_;
    targetType = targetType_;
    spareInt = spareInt_;
    sendEventNpcId = sendEventNpcId_;
    targetKeyA = targetKeyA_;
}

bool AIEngEvent::IsEfficiency() const
{
    if (!inEffect && !outEffect)
        return false;
    // One nonzero drive in either effect is enough, negative values included; an effect that is
    // null is skipped.
    for (const AIAttr* a : {inEffect.get(), outEffect.get()})
        if (a)
            for (int i = 0; i < AI_DRIVE_COUNT; ++i)
                if ((*a)[i] != 0)
                    return true;
    return false;
}

bool AIEngEvent::UpdateValues(float amount)
{
    if (inEffect && inEffect->honour > 0)
    {
        // Taking more than is left uses the honour up: 2 minus an amount of 5 is stored as 0.
        inEffect->honour -= amount;
        if (inEffect->honour < 0)
            inEffect->honour = 0;
    }
    return true;
}

// A field of -1 sets no restriction. targetKeyA and targetType must both hold when set, while
// targetNpcId, targetKeyB and targetKeyC are alternatives of which one match is enough. With
// targetType 5 and targetKeyB 7, a type 5 NPC whose groupKeyB is 7 passes, and a type 6 NPC fails
// whatever its keys.
bool AIEngEvent::AppliesTo(const AINpcInfo& npc) const
{
    if (targetKeyA != -1 && targetKeyA != npc.groupKeyA)
        return false;
    if (targetNpcId == -1 && targetKeyB == -1 && targetKeyC == -1 && targetType == -1)
        return true;
    if (targetType != -1 && targetType != npc.npcType)
        return false;
    return (targetNpcId == -1 && targetKeyB == -1 && targetKeyC == -1) || targetNpcId == npc.npcId ||
           targetKeyB == npc.groupKeyB || targetKeyC == npc.groupKeyC;
}

bool AIEngEvent::IsHateEvent() const
{
    // inEffect is tested before its hate is read, so DistributeHate can use inEffect unchecked
    // once this holds.
    return hateTargetId != -1 && inEffect && inEffect->hate > 0;
}

long AIEngEvent::addRef()
{
    return ++refCount;
}

// The event deletes itself when the last reference goes, so it must come from new, and callers
// must not touch it after a result of 0.
long AIEngEvent::release(const char*, unsigned, const char*)
{
    if (--refCount <= 0)
    {
        delete this;
        return 0;
    }
    return refCount;
}
