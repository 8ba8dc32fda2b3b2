#pragma once
// What every object of the layer does as a COM object: its reference count,
// the end of QueryInterface, and the parts that answer a further interface
// of one object by forwarding to it, so the object keeps a single count.
#include <atomic>

#include "dsound.h"

namespace dsound_impl
{
// Starts at one, the creator's reference.
class RefCount
{
public:
    ULONG Add() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count left; the owner deletes itself when it reaches zero.
    ULONG Drop() { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<ULONG> m_refs{1};
};

// Hands out found, an interface of self or null when self has none asked
// for, with the reference the caller now holds.
inline HRESULT AnswerQuery(IUnknown* self, void* found, void** ppv)
{
    *ppv = found;
    if (!found)
        return E_NOINTERFACE;
    self->AddRef();
    return S_OK;
}

// A further interface of owner: lives inside it, counts with it.
template <class Interface, class Owner> class OwnedPart : public Interface
{
public:
    explicit OwnedPart(Owner* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }

protected:
    Owner* m_owner;
};
} // namespace dsound_impl
