// The resource manager: registration by name, use stamps, the eviction pass
// with its unreferenced sweep and growth, the end-of-frame policy and the
// time rebase.
//
// Invariant: CurSize is the sum of the sizes of the resources in the array.
// A resource's size changes only through SharedRes::SetResSize, which
// counts the change here under the lock, so loads, evictions, invalidation
// and deletion on any thread keep it exact.
#include <algorithm>
#include <cstdlib>

#include "codepage.h"
#include "file_2_memory.h"
#include "k3ddevice.h"
#include "k3dresmgr.h"
#include "k3drestoreworker.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
constexpr uint32_t kMaxTimeOut = 0x1FFFFFFF;
constexpr uint32_t kNoLimit = 0xFFFFFFFF;
constexpr uint32_t kFreeTextureMemory = 67108864; // 64 MB

using Guard = std::lock_guard<std::recursive_mutex>;

// Keeps the manager alive while one of its operations releases references:
// the last reference to a resource may hold the last one to the manager.
class SelfHold
{
public:
    explicit SelfHold(_ResMgr* mgr) : m_mgr(mgr) { m_mgr->AddRef(); }
    ~SelfHold() { m_mgr->Release(); }
    SelfHold(const SelfHold&) = delete;
    SelfHold& operator=(const SelfHold&) = delete;

private:
    _ResMgr* m_mgr;
};
} // namespace

std::string _ResNameKey(const char* name)
{
    std::string key(name ? name : "");
    for (size_t i = 0; i < key.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (codepage::IsDBCSLeadByte(c) && i + 1 < key.size())
            ++i;
        else if (c >= 'A' && c <= 'Z')
            key[i] = char(c - 'A' + 'a');
    }
    return key;
}

_ResMgr::_ResMgr(_Device* device, uint32_t timeOut, uint32_t maxSize, VIUnknown* outer)
    : LoopObject(device, outer), m_pFactory(new VFile2ResFactory()),
      m_dwTimeOut(timeOut == 0 || timeOut > kMaxTimeOut ? kMaxTimeOut : timeOut),
      m_dwMaxSize(maxSize == 0 ? 0x7FFFFFFF : maxSize), m_dwBaseMaxSize(m_dwMaxSize)
{
}

_ResMgr::~_ResMgr()
{
    LoopObject::FinalCleanup();
    Guard guard(m_Lock);
    DropAll();
}

int _ResMgr::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_ResMgr))
        return AnswerSelf(out);
    return LoopObject::QueryInterface(iid, out);
}

void _ResMgr::set_ResFactory(VResFactory* factory)
{
    if (!factory)
        return;
    Guard guard(m_Lock);
    m_pFactory = factory;
}

size_t _ResMgr::GetResourceCount()
{
    Guard guard(m_Lock);
    return m_Resources.size();
}

REF<SharedRes> _ResMgr::GetResourceAt(size_t index)
{
    Guard guard(m_Lock);
    return index < m_Resources.size() ? m_Resources[index].res : nullptr;
}

// ---- registration ----

// A name already in the map leaves the newcomer out: not in the array, no
// reference, its size not counted. A resource the array holds already
// (here or in another manager) is not added twice, so that its size is
// counted once.
void _ResMgr::Register(SharedRes* res, const char* name, bool video)
{
    if (!res)
        return;
    SelfHold hold(this);
    Guard guard(m_Lock);
    if (res->m_pCountedBy.load(std::memory_order_acquire))
        return;
    const std::string* key = nullptr;
    if (name && *name)
    {
        auto [at, added] = m_NameMap.emplace(_ResNameKey(name), res);
        if (!added)
            return;
        key = &at->first;
    }
    res->set_LastTime(m_dwCurTime);
    if (m_Resources.size() == m_Resources.capacity())
        m_Resources.reserve(m_Resources.size() + 512);
    res->AddRef();
    m_Resources.push_back({REF<SharedRes>(res), key});
    // The size and its count start together.
    const int32_t size = res->GetResSize();
    res->m_pCountedBy.store(this, std::memory_order_release);
    if (size == 0)
        return;
    m_dwCurSize += uint32_t(size);
    if (video)
    {
        EnforceVideoLimits();
        return;
    }
    if (m_dwCurSize > m_dwMaxSize)
        CheckResource(kNoLimit);
}

void _ResMgr::AddResource(SharedRes* res, const char* name)
{
    Register(res, name, false);
}

void _ResMgr::AddVideoResource(SharedRes* res, const char* name)
{
    Register(res, name, true);
}

uint32_t _ResMgr::AvailableTextureMemory()
{
    IDirect3DDevice9* d3d = GetDevice() ? GetDevice()->GetD3DDevice() : nullptr;
    return d3d ? d3d->GetAvailableTextureMem() : kNoLimit;
}

uint32_t _ResMgr::FreeTextureMemoryLimit()
{
    Guard guard(m_Lock);
    // In 64 bits: with less than 64 MB free and little counted, the 32-bit
    // sum would wrap to a limit that frees nothing.
    const int64_t limit =
        int64_t(m_dwCurSize) + int64_t(AvailableTextureMemory()) - int64_t(kFreeTextureMemory);
    return uint32_t(std::clamp<int64_t>(limit, 0, kNoLimit - 1));
}

void _ResMgr::EnforceVideoLimits()
{
    Guard guard(m_Lock);
    if (AvailableTextureMemory() < kFreeTextureMemory)
        CheckResource(FreeTextureMemoryLimit());
    if (m_dwCurSize > m_dwMaxSize)
        CheckResource(kNoLimit);
}

REF<SharedRes> _ResMgr::RemoveAt(size_t index)
{
    Entry entry = std::move(m_Resources[index]);
    m_Resources.erase(m_Resources.begin() + std::ptrdiff_t(index));
    SharedRes* res = entry.res;
    m_dwCurSize -= uint32_t(res->GetResSize());
    res->m_pCountedBy.store(nullptr, std::memory_order_release);
    if (entry.key)
        m_NameMap.erase(*entry.key);
    return std::move(entry.res);
}

void _ResMgr::DelResource(SharedRes* res)
{
    if (!res)
        return;
    SelfHold hold(this);
    REF<SharedRes> removed;
    {
        Guard guard(m_Lock);
        for (size_t i = m_Resources.size(); i-- > 0;)
            if (m_Resources[i].res == res)
            {
                if (res->GetResSize() < 0)
                    return;
                removed = RemoveAt(i);
                break;
            }
        if (!removed)
            return;
        removed->DeleteResource();
        removed->SetResSize(0);
    }
}

REF<SharedRes> _ResMgr::GetResource(const char* name)
{
    if (!name || !*name)
        return nullptr;
    const std::string key = _ResNameKey(name);
    Guard guard(m_Lock);
    auto found = m_NameMap.find(key);
    if (found == m_NameMap.end())
        return nullptr;
    found->second->AddRef();
    return REF<SharedRes>(found->second);
}

// ---- use ----

int _ResMgr::UseResource(SharedRes* res)
{
    if (!res)
        return 0;
    {
        Guard guard(m_Lock);
        res->set_LastTime(m_dwCurTime);
        if (res->GetResSize() != 0)
            return 1;
    }
    // Loaded without the lock: the frame goes on while a loader thread
    // reads a file.
    return res->RestoreResource() ? 1 : 0;
}

int _ResMgr::UseResourceThread(SharedRes* res)
{
    if (!res)
        return 1;
    bool queue;
    {
        Guard guard(m_Lock);
        res->set_LastTime(m_dwCurTime);
        queue = res->GetResSize() == 0;
    }
    if (queue)
        _RestoreWorker::Instance()->Push(res);
    return 1;
}

void _ResMgr::DropData(SharedRes* res)
{
    res->DeleteResource();
    res->SetResSize(0);
}

void _ResMgr::FreeResource(SharedRes* res)
{
    if (!res)
        return;
    Guard guard(m_Lock);
    res->set_LastTime(0);
    if (res->GetResSize() > 0)
        DropData(res);
}

void _ResMgr::MaybeFreeResource(SharedRes* res)
{
    if (!res)
        return;
    Guard guard(m_Lock);
    res->set_LastTime(0);
    if (res->GetResSize() > 0)
        res->InvalidateResource();
}

// ---- the budget ----

uint32_t _ResMgr::set_MaxSize(uint32_t n)
{
    Guard guard(m_Lock);
    m_dwMaxSize = n;
    CheckResource(kNoLimit);
    return n;
}

// 1. The array is sorted by last-use time, most recent first.
// 2. From the least recently used on, loaded resources are evicted (their
//    data goes; they stay registered and reload on their next use) until
//    CurSize is within MaxSize and the limit and the next one is within
//    its time-out: then MaxSize returns to the base maximum and the pass
//    ends. A resource used in this frame stops the walk: nothing older is
//    left, so only resources nobody else references can go (the sweep).
// 3. Reached after the walk or the sweep: with AutoIncreate, MaxSize grows
//    by CurSize / 8, traced.
void _ResMgr::CheckResource(uint32_t limit)
{
    SelfHold hold(this);
    Guard guard(m_Lock);
    SortByUse();
    for (size_t i = m_Resources.size(); i-- > 0;)
    {
        SharedRes* res = m_Resources[i].res;
        if (res->GetResSize() <= 0)
            continue;
        const uint64_t last = res->get_LastTime();
        if (m_dwCurSize <= m_dwMaxSize && (limit == kNoLimit || m_dwCurSize <= limit) &&
            last + m_dwTimeOut >= m_dwCurTime)
        {
            m_dwMaxSize = m_dwBaseMaxSize;
            return;
        }
        if (last >= m_dwCurTime)
        {
            Sweep();
            break;
        }
        DropData(res);
    }
    if (m_bAutoIncreate)
    {
        const uint32_t grown = m_dwMaxSize + m_dwCurSize / 8;
        _qfxLevelTraceA(5, "资源达到最大可用数目[%d/%d]。自动增加资源大小到[%d]\r\n", int(m_dwCurSize),
                        int(m_dwMaxSize), int(grown));
        m_dwMaxSize = grown;
    }
}

// Most recent first, equal times in array order. The stamps are read once
// into a plain array and sorted there: comparing through the resources
// would visit each of them at every comparison.
void _ResMgr::SortByUse()
{
    std::vector<std::pair<uint32_t, uint32_t>> order(m_Resources.size());
    bool sorted = true;
    for (size_t i = 0; i < m_Resources.size(); ++i)
    {
        order[i] = {m_Resources[i].res->get_LastTime(), uint32_t(i)};
        sorted = sorted && (i == 0 || order[i - 1].first >= order[i].first);
    }
    if (sorted)
        return;
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b)
              { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    std::vector<Entry> entries;
    entries.reserve(m_Resources.capacity());
    for (const auto& o : order)
        entries.push_back(std::move(m_Resources[o.second]));
    m_Resources.swap(entries);
}

// While CurSize is at or above MaxSize, from the last entry to the first: a
// resource only the array references (a temporary reference makes the count
// 2) is unregistered and its data goes.
void _ResMgr::Sweep()
{
    for (size_t i = m_Resources.size(); i-- > 0 && m_dwCurSize >= m_dwMaxSize;)
    {
        SharedRes* res = m_Resources[i].res;
        if (res->AddRef() == 2)
        {
            REF<SharedRes> removed = RemoveAt(i);
            removed->DeleteResource();
            removed->SetResSize(0);
        }
        res->Release();
    }
}

int32_t _ResMgr::BeginDraw()
{
    Guard guard(m_Lock);
    ++m_dwCurTime;
    return 0;
}

int32_t _ResMgr::EndDraw()
{
    Guard guard(m_Lock);
    if (m_dwCurSize > m_dwMaxSize)
        CheckResource(kNoLimit);
    if (uint64_t(m_dwCurTime) >= 4 * uint64_t(m_dwTimeOut))
    {
        Rebase();
        if (m_dwCurSize > m_dwBaseMaxSize)
            CheckResource(kNoLimit);
    }
    return 0;
}

// The current time drops by the oldest loaded resource's last use, and so
// does every non-zero last use: their order stays, 0 stays 0. An unloaded
// resource used before that becomes 0 (not in use) instead of wrapping.
void _ResMgr::Rebase()
{
    uint32_t m = m_dwCurTime;
    for (const Entry& e : m_Resources)
    {
        const uint32_t last = e.res->get_LastTime();
        if (e.res->GetResSize() > 0 && last != 0)
            m = std::min(m, last);
    }
    m_dwCurTime -= m;
    for (const Entry& e : m_Resources)
    {
        const uint32_t last = e.res->get_LastTime();
        if (last != 0)
            e.res->set_LastTime(last > m ? last - m : 0);
    }
}

// ---- the device's walks ----

int _ResMgr::InvalidateObjects()
{
    Guard guard(m_Lock);
    for (size_t i = m_Resources.size(); i-- > 0;)
        m_Resources[i].res->InvalidateResource();
    return 1;
}

int _ResMgr::DeleteObjects()
{
    Guard guard(m_Lock);
    for (size_t i = m_Resources.size(); i-- > 0;)
        DropData(m_Resources[i].res);
    return 1;
}

void _ResMgr::DropAll()
{
    while (!m_Resources.empty())
    {
        REF<SharedRes> removed = RemoveAt(m_Resources.size() - 1);
        DropData(removed);
    }
    m_NameMap.clear();
    m_Resources = std::vector<Entry>();
    m_dwCurSize = 0;
}

int _ResMgr::FinalCleanup()
{
    SelfHold hold(this);
    LoopObject::FinalCleanup();
    Guard guard(m_Lock);
    DropAll();
    return 1;
}

int _ResMgr::EvictResources()
{
    SelfHold hold(this);
    _Device* device = GetDevice();
    std::unique_lock<std::recursive_mutex> deviceLock;
    if (device)
        deviceLock = std::unique_lock<std::recursive_mutex>(device->ResourceLock());
    Guard guard(m_Lock);
    DropAll();
    return 1;
}

// ---- editor properties ----

namespace
{
// One counter of the manager as decimal text; read-only ones ignore writes.
class MgrVar : public PropertyExtractionBase::VariableBase
{
public:
    enum Field
    {
        kAutoIncreate,
        kTimeOut,
        kCurSize,
        kMaxSize
    };
    MgrVar(Field field, const char* id, const char* name, const char* editor)
        : VariableBase(field == kTimeOut || field == kCurSize, id, nullptr, name, nullptr, editor, nullptr),
          m_field(field)
    {
    }
    int GetValue(qfx_singlebyte::XString& value) override
    {
        _ResMgr& mgr = Mgr();
        switch (m_field)
        {
        case kAutoIncreate:
            value.Format("%d", mgr.get_AutoIncreate());
            break;
        case kTimeOut:
            value.Format("%u", unsigned(mgr.get_TimeOut()));
            break;
        case kCurSize:
            value.Format("%u", unsigned(mgr.get_CurSize()));
            break;
        case kMaxSize:
            value.Format("%u", unsigned(mgr.get_MaxSize()));
            break;
        }
        return 1;
    }
    int SetValue(const char* value) override
    {
        if (!value)
            return 0;
        if (m_field == kAutoIncreate)
            Mgr().set_AutoIncreate(std::atoi(value));
        else if (m_field == kMaxSize)
            Mgr().set_MaxSize(uint32_t(std::strtoul(value, nullptr, 10)));
        else
            return VariableBase::SetValue(value);
        return 1;
    }

private:
    _ResMgr& Mgr() { return *static_cast<_ResMgr*>(GetOwner()->GetObject()); }
    Field m_field;
};

class MgrProperties : public PropertyExtractionBase
{
public:
    // The set holds the manager while an editor holds the set.
    explicit MgrProperties(_ResMgr* mgr) : PropertyExtractionBase(mgr), m_mgr(mgr)
    {
        mgr->AddRef();
        RegisterVariables(m_autoIncreate, m_timeOut, m_curSize, m_maxSize);
        CollectProperties();
    }
    int GetObjectSize() override { return sizeof(*this); }

private:
    REF<_ResMgr> m_mgr;
    MgrVar m_autoIncreate{MgrVar::kAutoIncreate, "AutoIncreate", "自动增长1", "BoolBox"};
    MgrVar m_timeOut{MgrVar::kTimeOut, "TimeOut", "超时时长", nullptr};
    MgrVar m_curSize{MgrVar::kCurSize, "CurSize", "当前容量", nullptr};
    MgrVar m_maxSize{MgrVar::kMaxSize, "MaxSize", "最大容量", nullptr};
};
} // namespace

ATL::CComPtr<IPropertyExtraction> _ResMgr::CreatePropertyExtraction()
{
    ATL::CComPtr<IPropertyExtraction> set;
    set.Attach(new (std::nothrow) MgrProperties(this));
    return set;
}
} // namespace k3d
