#pragma once
// Mirrored properties: plain numbers a script reads without a call into C.
//
// A property read of a member table may be marked mirrored when its value
// is a plain number held in a field the class owns, and every change of
// that field goes through a ScriptMirrored<T>. Objects of such a class are
// tables to scripts, which hold the current values as their own fields in
// front of their class's entries, so that a script's read of the property
// is a table lookup.
//
//   // the row in Npc's table
//   script::mirrored<Npc>(M::getter("Level", [](Npc& n) -> long { return n.level; })),
//   // beside the table, at namespace scope
//   const script::MirroredNames npcMirrors{"Level"};
//   // the field in Npc
//   script::ScriptMirrored<int32_t> level{this, 1};
//
// A change made while the changing thread holds the engine lock is written
// into the table at once (a script reads it on its next line); any other
// change is queued and taken the next time a thread enters the engine.
#include <atomic>
#include <initializer_list>
#include <type_traits>
#include <typeinfo>

#include "scrivo_api.h"
#include "scrivomembers.h"

namespace script
{
namespace detail
{
class MirrorBase;
// How deep the calling thread holds the engine lock (the lock's own count),
// read inline by every change of a mirrored field.
SCRIVO_API extern constinit thread_local int t_engineLockDepth __attribute__((tls_model("initial-exec")));
// The field's owner changed the value on a thread holding the engine lock:
// written into the owner's table now.
SCRIVO_API void mirrorWritten(MirrorBase* field);
// The field's owner changed the value on a thread without the engine lock
// and marked it queued (it was not): put on the queue for the next entry
// into the engine, or unmarked when there is no engine yet.
SCRIVO_API void mirrorQueue(MirrorBase* field);
// A queued field goes away: off the queue.
SCRIVO_API void mirrorGone(MirrorBase* field);
// Marks the read id of class cls as mirrored.
SCRIVO_API void markMirrored(const std::type_info& cls, int id);
// Scripts compiled from now on look for mirrored values of reads of name.
SCRIVO_API void markMirroredName(const char* name);

class MirrorBase
{
public:
    explicit MirrorBase(ScrivoObject* owner) : m_owner(owner) {}
    ~MirrorBase()
    {
        if (m_queued.load(std::memory_order_acquire))
            mirrorGone(this);
    }
    MirrorBase(const MirrorBase&) = delete;
    MirrorBase& operator=(const MirrorBase&) = delete;
    ScrivoObject* owner() const { return m_owner; }
    // Whether the field waits on the engine's queue (the engine's).
    std::atomic<bool>& queued() { return m_queued; }

private:
    ScrivoObject* const m_owner;
    std::atomic<bool> m_queued{false};
};
} // namespace detail

// Marks a property read of Cls as mirrored: its getter answers a plain
// number worked out from ScriptMirrored fields of the object alone.
template <class Cls> MemberEntry mirrored(MemberEntry e)
{
    detail::markMirrored(typeid(Cls), e.id);
    detail::markMirroredName(e.name);
    return e;
}

// The names of a class's mirrored reads, told before any script is compiled
// (a static object beside the table): scripts compiled before the table is
// made read them through their getters, which answer the same.
struct MirroredNames
{
    MirroredNames(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            detail::markMirroredName(n);
    }
};

// A number field whose changes the engine's mirrored reads follow. It reads
// as the number; other threads may set it (the value is atomic).
template <class T> class ScriptMirrored : private detail::MirrorBase
{
    static_assert(std::is_arithmetic_v<T>, "mirrored values are plain numbers");

public:
    explicit ScriptMirrored(ScrivoObject* owner, T value = T()) : MirrorBase(owner), m_value(value) {}
    operator T() const { return m_value.load(std::memory_order_relaxed); }
    T get() const { return m_value.load(std::memory_order_relaxed); }
    ScriptMirrored& operator=(T value)
    {
        // A plain load and store: a thread holding the engine lock writes
        // the table itself, and any other's change is published to the
        // flush by the queue's flag. A field already queued needs no call:
        // the flush takes it off the queue before it reads the value.
        if (m_value.load(std::memory_order_relaxed) == value)
            return *this;
        m_value.store(value, std::memory_order_relaxed);
        if (detail::t_engineLockDepth > 0)
            detail::mirrorWritten(this);
        else if (!queued().exchange(true, std::memory_order_acq_rel))
            detail::mirrorQueue(this);
        return *this;
    }
    ScriptMirrored& operator=(const ScriptMirrored& other) { return *this = other.get(); }

private:
    std::atomic<T> m_value;
};
} // namespace script
