#pragma once
// Garbage-collected objects: a mark-and-sweep collector for objects that
// point at each other through tracked pointers.
//
// An object derives from gcBase and is created with new. Its tracked
// pointers are members built with the object as owner:
//     struct Node : gcBase { gcPtr<Node> next{this}; };
// A tracked pointer built without an owner (a global, a local) belongs to
// the root. A collection keeps every object reachable from the root through
// tracked pointers and deletes the rest, cycles included. The active policy
// (gcTactic::sm_pInstance) decides when to collect; by default once more than
// 1024 objects have come alive since the last collection, checked whenever an
// object dies.
//
// Only the live count is atomic: objects, pointers and collections belong to
// one thread.
#include <atomic>
#include <cstdint>

#include "orvanecore_api.h"

class __gc_Ptr__;

class ORVANECORE_API gcBase
{
public:
    gcBase();
    // Unlinks the object, detaches pointers it still owns, lowers the live
    // count, then asks the active policy whether to collect.
    virtual ~gcBase();
    gcBase(const gcBase&) = delete;
    gcBase& operator=(const gcBase&) = delete;

    // One collection: mark from the root, delete every unmarked object.
    // Does nothing when called from inside a collection.
    static void GarbageCallback();
    static bool InCollection();
    static long LiveCount();

    uint32_t m_mark;
    __gc_Ptr__* m_pPtrHead; // the tracked pointers this object owns
    gcBase* m_pNext;        // the live list; null for a root
    gcBase* m_pPrev;

protected:
    // A root or a list head: neither linked nor counted.
    struct RootTag
    {
    };
    explicit gcBase(RootTag);

private:
    friend class __gc_Ptr__;
    friend struct gcCollector;
};

// The process-wide root: tracked pointers without an owner belong to it.
// At exit it runs one last collection and retires the active policy.
class ORVANECORE_API gcBaseRoot : public gcBase
{
public:
    ~gcBaseRoot() override;
    static gcBaseRoot& Instance();

private:
    gcBaseRoot();
};

class ORVANECORE_API __gc_Ptr__
{
public:
    // Owner null: the root.
    explicit __gc_Ptr__(gcBase* owner = nullptr, gcBase* object = nullptr);
    ~__gc_Ptr__();
    // A pointer belongs to its owner for life; copying one moves only the
    // target.
    __gc_Ptr__(const __gc_Ptr__&) = delete;
    __gc_Ptr__& operator=(const __gc_Ptr__& other)
    {
        m_pObject = other.m_pObject;
        return *this;
    }

    // Attaches the pointer at the head of owner's list (the root's for null),
    // leaving the list it was on.
    void __InitLink(gcBase* owner);

    gcBase* m_pObject;
    gcBase* m_pOwner;
    __gc_Ptr__* m_pNext;
    __gc_Ptr__* m_pPrev;

private:
    void Unlink();
    friend class gcBase;
};

// A typed tracked pointer.
template <class T> class gcPtr : public __gc_Ptr__
{
public:
    explicit gcPtr(gcBase* owner = nullptr, T* object = nullptr) : __gc_Ptr__(owner, object) {}
    gcPtr& operator=(const gcPtr& other)
    {
        m_pObject = other.m_pObject;
        return *this;
    }
    gcPtr& operator=(T* object)
    {
        m_pObject = object;
        return *this;
    }
    T* get() const { return static_cast<T*>(m_pObject); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return m_pObject != nullptr; }
};

// When to collect. Check is called whenever a gcBase dies.
class ORVANECORE_API gcTactic
{
public:
    virtual ~gcTactic();
    virtual void Check() = 0;
    virtual void SetEnable(int enable) = 0;

    static gcTactic* sm_pInstance;
};

// Collects when more than 1024 objects have come alive since the last
// collection.
class ORVANECORE_API gcDefaultTactic : public gcTactic
{
public:
    static constexpr long kGrowth = 1024;

    void Check() override;
    void SetEnable(int enable) override { m_bEnable = enable; }

    // The library's instance, the policy unless another was set first.
    static gcDefaultTactic& Instance();

    int m_bBusy = 0;
    int m_bEnable = 1;
    long m_nLastCount = 0;
};
