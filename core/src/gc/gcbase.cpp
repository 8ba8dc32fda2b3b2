// The collector: live list, tracked pointers, mark and sweep, the default
// policy.
#include <vector>

#include "qfxgc.h"

namespace
{
std::atomic<long> g_live{0};
uint32_t g_epoch = 1;
bool g_collecting = false;
} // namespace

// A circular list head: live objects hang between its links.
struct gcCollector : gcBase
{
    gcCollector() : gcBase(RootTag{}) { m_pNext = m_pPrev = this; }
    ~gcCollector() override { m_pNext = m_pPrev = nullptr; }

    bool Empty() const { return m_pNext == this; }
    void Insert(gcBase* obj)
    {
        obj->m_pNext = m_pNext;
        obj->m_pPrev = this;
        m_pNext->m_pPrev = obj;
        m_pNext = obj;
    }
    static void Unlink(gcBase* obj)
    {
        obj->m_pPrev->m_pNext = obj->m_pNext;
        obj->m_pNext->m_pPrev = obj->m_pPrev;
        obj->m_pNext = obj->m_pPrev = nullptr;
    }

    // Never destroyed: objects may die after every static destructor ran.
    static gcCollector& Live()
    {
        static gcCollector* const live = new gcCollector();
        return *live;
    }

    // Marks everything reachable from root with the epoch, without
    // recursion: chains of objects may be arbitrarily long.
    static void Collect(gcBase* root);

    static void Mark(gcBase* root, uint32_t epoch)
    {
        std::vector<gcBase*> pending{root};
        root->m_mark = epoch;
        while (!pending.empty())
        {
            gcBase* obj = pending.back();
            pending.pop_back();
            for (__gc_Ptr__* p = obj->m_pPtrHead; p; p = p->m_pNext)
            {
                gcBase* target = p->m_pObject;
                if (target && target->m_mark != epoch)
                {
                    target->m_mark = epoch;
                    pending.push_back(target);
                }
            }
        }
    }
};

gcBase::gcBase() : m_mark(0), m_pPtrHead(nullptr), m_pNext(nullptr), m_pPrev(nullptr)
{
    gcCollector::Live().Insert(this);
    g_live.fetch_add(1);
}

gcBase::gcBase(RootTag) : m_mark(0), m_pPtrHead(nullptr), m_pNext(nullptr), m_pPrev(nullptr) {}

gcBase::~gcBase()
{
    if (!m_pNext)
        return; // a root or a list head
    gcCollector::Unlink(this);
    // Pointers that outlive their owner (not members of it) stay harmless.
    while (__gc_Ptr__* p = m_pPtrHead)
    {
        m_pPtrHead = p->m_pNext;
        p->m_pOwner = nullptr;
        p->m_pNext = p->m_pPrev = nullptr;
    }
    g_live.fetch_sub(1);
    if (gcTactic::sm_pInstance)
        gcTactic::sm_pInstance->Check();
}

bool gcBase::InCollection()
{
    return g_collecting;
}

long gcBase::LiveCount()
{
    return g_live.load();
}

void gcBase::GarbageCallback()
{
    gcCollector::Collect(&gcBaseRoot::Instance());
}

void gcCollector::Collect(gcBase* root)
{
    // Objects die during the sweep and ask the policy again; that must not
    // start a collection inside this one.
    if (g_collecting)
        return;
    g_collecting = true;
    if (++g_epoch == 0)
        g_epoch = 1; // 0 is the mark of objects never visited
    Mark(root, g_epoch);

    // The unmarked move to a list of their own before any is deleted, so a
    // destructor that deletes another object leaves both lists sound.
    gcCollector doomed;
    gcCollector& live = Live();
    for (gcBase* obj = live.m_pNext; obj != &live;)
    {
        gcBase* next = obj->m_pNext;
        if (obj->m_mark != g_epoch)
        {
            Unlink(obj);
            doomed.Insert(obj);
        }
        obj = next;
    }
    while (!doomed.Empty())
        delete doomed.m_pNext;
    g_collecting = false;
}

gcBaseRoot::gcBaseRoot() : gcBase(RootTag{}) {}

gcBaseRoot::~gcBaseRoot()
{
    gcCollector::Collect(this);
    if (gcTactic::sm_pInstance == &gcDefaultTactic::Instance())
        gcTactic::sm_pInstance = nullptr;
    // Pointers still attached outlive the root: detach them.
    while (__gc_Ptr__* p = m_pPtrHead)
    {
        m_pPtrHead = p->m_pNext;
        p->m_pOwner = nullptr;
        p->m_pNext = p->m_pPrev = nullptr;
    }
}

gcBaseRoot& gcBaseRoot::Instance()
{
    // The policy is built first, so it outlives the root's last collection.
    gcDefaultTactic::Instance();
    static gcBaseRoot root;
    return root;
}

__gc_Ptr__::__gc_Ptr__(gcBase* owner, gcBase* object)
    : m_pObject(object), m_pOwner(nullptr), m_pNext(nullptr), m_pPrev(nullptr)
{
    __InitLink(owner);
}

__gc_Ptr__::~__gc_Ptr__()
{
    Unlink();
}

void __gc_Ptr__::__InitLink(gcBase* owner)
{
    Unlink();
    if (!owner)
        owner = &gcBaseRoot::Instance();
    m_pOwner = owner;
    m_pPrev = nullptr;
    m_pNext = owner->m_pPtrHead;
    if (m_pNext)
        m_pNext->m_pPrev = this;
    owner->m_pPtrHead = this;
}

void __gc_Ptr__::Unlink()
{
    if (!m_pOwner)
        return;
    if (m_pPrev)
        m_pPrev->m_pNext = m_pNext;
    else
        m_pOwner->m_pPtrHead = m_pNext;
    if (m_pNext)
        m_pNext->m_pPrev = m_pPrev;
    m_pOwner = nullptr;
    m_pNext = m_pPrev = nullptr;
}

gcTactic* gcTactic::sm_pInstance = nullptr;

gcTactic::~gcTactic()
{
    if (sm_pInstance == this)
        sm_pInstance = nullptr;
}

void gcDefaultTactic::Check()
{
    if (m_bBusy || !m_bEnable || gcBase::InCollection())
        return;
    m_bBusy = 1;
    if (gcBase::LiveCount() > m_nLastCount + kGrowth)
    {
        gcBase::GarbageCallback();
        m_nLastCount = gcBase::LiveCount();
    }
    m_bBusy = 0;
}

gcDefaultTactic& gcDefaultTactic::Instance()
{
    static gcDefaultTactic tactic;
    return tactic;
}

namespace
{
// At load: the root exists and the default policy is active unless another
// was set first.
struct GcStart
{
    GcStart()
    {
        gcBaseRoot::Instance();
        if (!gcTactic::sm_pInstance)
            gcTactic::sm_pInstance = &gcDefaultTactic::Instance();
    }
} g_gcStart;
} // namespace
