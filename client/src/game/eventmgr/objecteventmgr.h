#pragma once
// ObjectEventMgr ("ObjEventMgr"): a small item under a game object's body
// (its parent). Scripts feed it the object's contact flags; it watches for
// the moment the object hits the ground or a player, reports the landing
// to the server ("ONOBJEV") when the body asks for it, and switches the
// body's hurting on when a script asked for it before the contact. It also
// passes a count to the server ("usebult").
//
// The body's data record comes from the parent's "GetBodyData" as a handle
// when the item is created and is resolved at each contact event: a body
// gone since gives no record and its events are ignored. Only objects of
// kind 5001 are watched. Main thread only.
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"

class ObjectEventMgr : public Item
{
    LUMO_SCRIPT_CLASS(ObjectEventMgr, "ObjectEventMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(ObjectEventMgr, Item)

public:
    static constexpr int32_t kWatchedKind = 5001;

    ObjectEventMgr() = default;
    ~ObjectEventMgr() override = default;

    void update() override;
    void OnCreated() override;
    void OnUpdate(unsigned long) override {}

    // "ObjEvent" kind 1: sends "usebult" with a positive count.
    void UseBullets(int32_t count);
    // "ObjEvent" kind 2: one contact event's flags (bit 0 contact, bit 3 a
    // player hit, bits 0 to 3 any hit).
    void OnContactFlags(int32_t flags);
    // "enablehurt": now while in contact, else at the next reported contact.
    void EnableHurt();

    int32_t HitState() const { return hitState; }
    bool HurtPending() const { return hurtPending != 0; }
    int64_t BodyDataHandle() const { return bodyData; }

private:
    void SendToServer(const char* name, int32_t value);
    // "enablehurt"(0) on the parent's "PhyBody" -> "HitBody"; false when
    // either is missing.
    bool SwitchHurtOn();

    int32_t hitState = 0;
    int64_t bodyData = 0;
    uint8_t hurtPending = 0;
};
