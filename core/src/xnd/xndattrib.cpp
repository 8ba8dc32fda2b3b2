// XNDAttrib: one named block of data, owned in memory or viewed in place in
// the resource its node was loaded from.
#include <cstring>

#include "qfxtrace.h"
#include "qfxxnd.h"

namespace
{
// An owned block holding a copy of n bytes, position at its end.
void OpenCopy(VMemFile& file, const void* data, uint32_t n)
{
    file.Open(static_cast<void*>(nullptr), 0);
    // An empty block has nothing to write, so the source pointer is left unused when n is 0.
    if (n)
        file.Write(data, n);
}
} // namespace

XNDAttrib::XNDAttrib() : AuxIUnknown<XNDAttrib, VIUnknown>(nullptr) {}

XNDAttrib::XNDAttrib(const XNDAttrib& other) : AuxIUnknown<XNDAttrib, VIUnknown>(nullptr), QFX_IO<XNDAttrib>()
{
    CopyFrom(other);
}

XNDAttrib& XNDAttrib::operator=(const XNDAttrib& other)
{
    // Self-assignment must stop here: CloseData would empty the very block that CopyFrom is about
    // to read.
    if (this == &other)
        return *this;
    CloseData();
    Detach();
    CopyFrom(other);
    return *this;
}

XNDAttrib::~XNDAttrib()
{
    CloseData();
    Detach();
}

// The copy shares the resource by reference but owns its bytes, so a source being read yields a
// Written copy with no mapping to free. m_data is left untouched for an Empty source; the caller
// must have closed it.
void XNDAttrib::CopyFrom(const XNDAttrib& other)
{
    m_name = other.m_name;
    m_offset = other.m_offset;
    m_size = other.m_size;
    m_resOffset = other.m_resOffset;
    m_resSize = other.m_resSize;
    Attach(other.m_res);
    if (other.m_state == State::Empty)
    {
        m_state = State::Empty;
        return;
    }
    auto& src = const_cast<VMemFile&>(other.m_data);
    OpenCopy(m_data, src.GetMemory(), src.GetLength());
    m_state = State::Written;
}

void XNDAttrib::Attach(VRes2Memory* res)
{
    // The new reference is taken before the old one is dropped, so attaching the resource already
    // held cannot destroy it.
    if (res)
        res->AddRef();
    if (m_res)
        m_res->Release();
    m_res = res;
}

void XNDAttrib::Detach()
{
    if (m_res)
        m_res->Release();
    m_res = nullptr;
}

// The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010, where 32 bits
// would wrap to 0x10 and pass.
bool XNDAttrib::WindowInside() const
{
    return m_res && uint64_t(m_resOffset) + m_resSize <= m_res->Length();
}

// Free pairs with the Ptr taken in BeginRead, so this must run before Detach clears m_res.
void XNDAttrib::CloseData()
{
    if (m_state == State::Reading && m_res)
        m_res->Free();
    m_data.Close();
    m_state = State::Empty;
}

void XNDAttrib::Cleanup()
{
    if (m_state == State::Reading)
    {
        // Keep the viewed bytes: the view dies with the resource's mapping.
        VMemFile copy;
        OpenCopy(copy, m_data.GetMemory(), m_data.GetLength());
        CloseData();
        OpenCopy(m_data, copy.GetMemory(), copy.GetLength());
        m_state = State::Written;
    }
    Detach();
}

int XNDAttrib::BeginWrite()
{
    CloseData();
    Detach();
    m_state = State::Written;
    if (m_data.Open(static_cast<void*>(nullptr), m_size) && m_data.GetMemory())
    {
        std::memset(m_data.GetMemory(), 0, m_size);
        return 1;
    }
    if (m_size == 0)
        return 1;
    _qfxLevelTraceA(3, "XNDAttrib::BeginWrite: no block of %Iu bytes\r\n", size_t(m_size));
    m_data.Open(static_cast<void*>(nullptr), 0);
    return 0;
}

// Without a resource the block in memory is what gets read, so it stays as it is.
int XNDAttrib::BeginRead()
{
    if (!m_res)
        return 1;
    CloseData();
    if (!WindowInside())
    {
        _qfxLevelTraceA(3, "XNDAttrib::BeginRead: %Iu bytes at %Iu lie outside the resource (%Iu bytes)\r\n",
                        size_t(m_resSize), size_t(m_resOffset), size_t(m_res->Length()));
        return 0;
    }
    const void* base = m_res->Ptr();
    if (!base)
        return 0;
    m_data.Open(const_cast<uint8_t*>(static_cast<const uint8_t*>(base)) + m_resOffset, m_resSize);
    m_state = State::Reading;
    return 1;
}

void XNDAttrib::EndRead()
{
    // With no resource, m_data holds the sole copy of the bytes and must survive the end of a
    // read.
    if (m_res)
        CloseData();
}
