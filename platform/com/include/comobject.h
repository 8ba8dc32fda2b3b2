#pragma once
// The counting every object with a single interface does alike: it starts
// at one reference (its creator's), deletes itself on its last Release and
// answers QueryInterface for IUnknown alone. The count is interlocked: the
// 3D engine's loader threads hand the same Direct3D object around.
#include <atomic>

#include "comtypes.h"

template <class Interface> class ComObject : public Interface
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (!(riid == IID_IUnknown))
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    // Virtual so that the last Release deletes the whole object.
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};
