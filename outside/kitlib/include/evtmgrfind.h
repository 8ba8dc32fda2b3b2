#pragma once
// Finding the game's event hub from an item of the tree, the two ways the
// libraries do it.
//
// By position: the hub item places itself at index 1 among its parent's
// children and answers "getevtmgr" with a handle of its IEventMgr part in
// the process's native object table (never an address). Whoever keeps the
// handle resolves it at each use, so a hub that has gone answers null.
//
// By name: KsGetEvtMgr walks up from an item, looks at each level for a
// child named "GameEvtMgr" that answers both the IEventMgr and the
// IBeRefObject interface, and holds the hub by a weak reference linked to
// the hub's referable part.
//
// Header only: the game, the NPC AI and the debug tools compile it in.
// Main thread only, as the item tree.
#include <cstdint>

#include "ieventmgr.h"
#include "item.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"

// The hub of a handle, null for 0, a stale handle or one of another type.
inline IEventMgr* ResolveEventMgr(int64_t handle)
{
    if (handle <= 0)
        return nullptr;
    return static_cast<IEventMgr*>(qfx::NativeObjectTable::instance().find(handle, IID_IEventMgr));
}

// The handle the child at index 1 of start answers "getevtmgr" with; 0 when
// start is null, there is no such child, it does not answer or answers
// nothing.
inline int64_t FindEventMgrHandle(Item* start)
{
    if (!start)
        return 0;
    static constexpr int kGetEvtMgr = script::idOf("getevtmgr");
    const script::CFUNRESULT r = start->funtosub(1, kGetEvtMgr, script::Argument(), nullptr);
    if (r.state() != script::CFUNRESULT::OK || !r.hasValue())
        return 0;
    return r.value()->to_long();
}

// The hub at index 1 under start, null when there is none.
inline IEventMgr* FindEventMgr(Item* start)
{
    return ResolveEventMgr(FindEventMgrHandle(start));
}

// A part of a class that holds the game's event hub found by name.
class KsGetEvtMgr
{
public:
    // From start up through each parent: the first level with a hub child
    // binds the reference. False (the reference left as the last attempt
    // left it, never linked) when no level up to the root has one.
    bool FindEventMgr(Item* start)
    {
        for (Item* item = start; item; item = item->getParent())
            if (TryItem(item))
                return true;
        return false;
    }

    // Whether item has a child named "GameEvtMgr" answering both
    // interfaces; when it does, the reference points at its IEventMgr part
    // and is linked to its referable part. A child that answers IEventMgr
    // but not IBeRefObject leaves the pointer stored and unlinked, so the
    // reference does not read as valid.
    bool TryItem(Item* item)
    {
        if (!item)
            return false;
        Item* child = item->find("GameEvtMgr", 0);
        if (!child)
            return false;
        void* hub = nullptr;
        if (!child->QueryInterface2(IID_IEventMgr, &hub) || !hub)
            return false;
        m_EvtMgr = static_cast<IEventMgr*>(hub);
        void* ref = nullptr;
        if (!child->QueryInterface2(IID_IBeRefObject, &ref) || !ref)
            return false;
        m_EvtMgr = static_cast<IBeRefObject*>(ref);
        return true;
    }

    // The hub while it lives, else null.
    IEventMgr* GetEvtMgr() const { return m_EvtMgr.Get(); }
    bool HasEvtMgr() const { return m_EvtMgr.IsValid(); }

protected:
    ~KsGetEvtMgr() = default;

    IObjPtrT<IEventMgr> m_EvtMgr;
};
