// The engine object bases, the resource chain's members and the exceptions.
#include <atomic>
#include <climits>

#include "ixmalloc.h"
#include "k3ddevice.h"
#include "k3dinterface.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
// Allocations to let through before the failures, and the failures left.
std::atomic<int> g_allocsBeforeFaults{0};
std::atomic<int> g_allocFaults{0};

// With after 2 and count 1, two allocations pass, the third fails and later ones pass again.
bool InjectedFault()
{
    if (g_allocFaults.load(std::memory_order_relaxed) == 0)
        return false;
    if (g_allocsBeforeFaults.fetch_sub(1, std::memory_order_relaxed) > 0)
        return false;
    // Held at zero, so that repeated failures do not drive the counter ever further below it.
    g_allocsBeforeFaults.store(0, std::memory_order_relaxed);
    return g_allocFaults.fetch_sub(1, std::memory_order_relaxed) > 0;
}
} // namespace

void _SetEngineAllocFaults(int after, int count) noexcept
{
    // A count of zero or less switches the failures off.
    g_allocsBeforeFaults.store(after, std::memory_order_relaxed);
    g_allocFaults.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

void* _EngineAlloc(size_t size, const char* file, int line, const char* func) noexcept
{
    if (InjectedFault())
        return nullptr;
    ixmalloc* heap = ixmalloc::getInstance();
    return heap ? heap->allocate(size, 0, file, line, func) : nullptr;
}

void _EngineFree(void* block, const char* file, int line, const char* func) noexcept
{
    // A null block is ignored before the heap is asked for.
    if (block)
        ixmalloc::getInstance()->free(block, file, line, func);
}

// ---- ResInterface ----

ResInterface::~ResInterface() = default;

int ResInterface::AnswerSelf(void** out)
{
    *out = static_cast<VIUnknown*>(this);
    // The caller owns this reference and must release it. With an outer object AddRef counts
    // there, not here.
    AddRef();
    return 1;
}

int ResInterface::AskOuter(uint64_t iid, void** out)
{
    // Inside an aggregate the outer object alone decides which interfaces exist.
    if (m_pOuter)
        return m_pOuter->QueryInterface(iid, out);
    if (out)
        *out = nullptr;
    return 0;
}

int ResInterface::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    // The id 0 is answered like the object's own interface.
    if (iid == 0 || iid == IID_ResInterface || iid == IID_ResInterface2)
        return AnswerSelf(out);
    *out = nullptr;
    return 0;
}

int ResInterface::AddRef()
{
    // An aggregated object shares the outer object's lifetime; its own counter stays unused.
    if (m_pOuter)
        return m_pOuter->AddRef();
    return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int ResInterface::Release()
{
    if (m_pOuter)
        return m_pOuter->Release();
    // The acquire-release order makes writes by other threads that have released the object
    // visible before it is deleted. The result is kept in a local, since no member may be read
    // after the delete.
    const int left = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

ATL::CComPtr<IPropertyExtraction> ResInterface::CreatePropertyExtraction()
{
    return nullptr;
}

// ---- ResChain ----

ResChain::ResChain(_Device* device, VIUnknown* outer) : ResInterface(outer)
{
    // The exception is thrown as a pointer, so handlers must catch a pointer to Exception.
    if (!device)
        throw K3_NEW Exception("ResChain要求一个合法的设备指针", E_INVALIDARG, "src/interface", 30,
                               "k3d::ResChain::ResChain");
    // Cleared before the registration, so nothing set during AddResourceObject is overwritten.
    m_pDevice = nullptr;
    device->AddResourceObject(this);
}

ResChain::~ResChain()
{
    // FinalCleanup may already have taken the object out, so the device can be asked to remove it
    // a second time.
    if (_Device* device = GetDevice())
        device->DelResourceObject(this);
}

int ResChain::QueryInterface(uint64_t iid, void** out)
{
    // Each class tests its own id and passes the rest to its base; a null out also ends there,
    // with 0.
    if (out && iid == IID_ResChain)
        return AnswerSelf(out);
    return ResInterface::QueryInterface(iid, out);
}

int ResChain::FinalCleanup()
{
    if (_Device* device = GetDevice())
        device->DelResourceObject(this);
    return 1;
}

// ---- LoopObject ----

LoopObject::LoopObject(_Device* device, VIUnknown* outer) : ResChain(device, outer)
{
    // The ResChain constructor has already thrown for a null device.
    device->AddLoopObject(this);
}

LoopObject::~LoopObject()
{
    Leave();
}

void LoopObject::Leave()
{
    if (_Device* device = GetDevice())
    {
        // The loop list is left before the resource list, the reverse of joining. Both
        // FinalCleanup and the destructor come through here.
        device->DelLoopObject(this);
        device->DelResourceObject(this);
    }
}

int LoopObject::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_LoopObject)
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

int LoopObject::FinalCleanup()
{
    Leave();
    return 1;
}

// ---- exceptions ----

Exception::Exception(const char* message, HRESULT code, const char* file, int line, const char* function)
    : m_strMessage(message ? message : ""), m_hrCode(code), m_szFile(file), m_nLine(line),
      m_szFunction(function)
{
}

Exception::~Exception() = default;
ArgumentException::~ArgumentException() = default;
IoException::~IoException() = default;
MemoryException::~MemoryException() = default;
OutofRangeException::~OutofRangeException() = default;
OverflowException::~OverflowException() = default;

void Exception::FormatMessageA(qfx_singlebyte::XString& out)
{
    const char* message = m_strMessage;
    // The file name is the pointer given to the constructor, so it must still be valid here.
    // Without one the line number is left out too.
    if (!m_szFile)
        out.Format("Unknown Position : 0x%8.8X %s\n", static_cast<unsigned>(m_hrCode), message);
    else
        out.Format("%s (%d) : 0x%8.8X %s\n", m_szFile, m_nLine, static_cast<unsigned>(m_hrCode), message);
}

void Exception::ReportError()
{
    qfx_singlebyte::XString text;
    // The finished text is passed on as an argument to "%s", so a percent sign in the message is
    // not read as a format.
    FormatMessageA(text);
    // Whatever the trace threshold: an error that stopped an operation.
    _qfxLevelTraceA(UINT_MAX, "%s", static_cast<const char*>(text));
}
} // namespace k3d
