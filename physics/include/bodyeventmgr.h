#pragma once
// The physics body's event hub. Listeners register for an event number; the
// body fires an event with three values and every live listener of that
// number receives it. A listener is held by a weak reference to its owning
// object, so one whose owner was destroyed is skipped (and stays in its
// list until it is unregistered).
//
// Listeners may unregister themselves, unregister others or register new
// ones while an event is being delivered, and a receiver may even end the
// body that owns the hub: entries unregistered during a delivery are only
// emptied then and leave their lists when the outermost delivery is over,
// and the hub holds itself for the length of a delivery.
#include <cstdint>
#include <map>
#include <vector>

#include "motionkit_api.h"
#include "objptr.h"
#include "vobject.h"

// The receiver of hub events: called with the event number and its values.
// c is pointer-wide: some events carry the address of a record that lives
// for the call.
class IBodyEventListener
{
public:
    virtual void OnHubEvent(int eventNumber, int32_t a, int32_t b, uintptr_t c) = 0;

protected:
    ~IBodyEventListener() = default;
};

// A listener: the weak reference to its owner, the listener as its target.
using BodyEventRef = IObjPtrT<IBodyEventListener>;

inline constexpr uint64_t IID_BodyEventMgr = qfxMakeId(0x9c5de2f3, 0x9e90e4dc);

class MOTIONKIT_API BodyEventMgr : public AuxIUnknown<BodyEventMgr, VIUnknown>
{
public:
    static void* operator new(size_t size, const char* file, int line, const char* func) noexcept;
    static void operator delete(void* block, const char* file, int line, const char* func) noexcept;
    static void operator delete(void* block) noexcept;

    BodyEventMgr();
    ~BodyEventMgr() override;

    // Appends the reference to the number's list (a second registration of
    // one listener makes it receive each event twice).
    virtual void Register(int eventNumber, BodyEventRef listener);
    // Removes the first reference of the number whose target is listener:
    // the list's last reference takes its place.
    virtual void Unregister(int eventNumber, IBodyEventListener* listener);
    // The same removal in every list, in ascending event number.
    virtual void UnregisterAll(IBodyEventListener* listener);
    // Calls every live listener of the number, in list order; the list's
    // size is read again before each step, so listeners added meanwhile are
    // called too.
    virtual void Fire(int eventNumber, int32_t a, int32_t b, uintptr_t c);

    // The references in the number's list, dead ones included (0 for a
    // number never registered).
    size_t Count(int eventNumber) const;
    // The targets of the number's list in order (dead ones by the target
    // they had).
    std::vector<IBodyEventListener*> Targets(int eventNumber) const;

private:
    struct Entry
    {
        BodyEventRef ref;
        // Unregistered during a delivery: skipped, removed afterwards.
        bool removed = false;
    };
    void removeFrom(std::vector<Entry>& list, IBodyEventListener* listener);
    void compact();

    std::map<int32_t, std::vector<Entry>> m_listeners;
    int m_firing = 0;
    bool m_removedWhileFiring = false;
};
