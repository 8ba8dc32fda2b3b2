#pragma once
// ATL::CComPtr: a counted reference to a COM-style interface. Built from or
// assigned a raw pointer it adds a reference of its own; Attach takes one
// over, Detach hands it out; destruction releases.
#include <cstddef>

namespace ATL
{
template <class T> class CComPtr
{
public:
    CComPtr() = default;
    CComPtr(std::nullptr_t) {}
    CComPtr(T* p) : p(p)
    {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CComPtr() { Release(); }

    // The new reference is taken before the old one goes.
    CComPtr& operator=(T* q)
    {
        if (q)
            q->AddRef();
        T* old = p;
        p = q;
        if (old)
            old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            p = other.p;
            other.p = nullptr;
        }
        return *this;
    }

    void Release()
    {
        T* old = p;
        p = nullptr;
        if (old)
            old->Release();
    }
    void Attach(T* q)
    {
        Release();
        p = q;
    }
    T* Detach()
    {
        T* q = p;
        p = nullptr;
        return q;
    }

    operator T*() const { return p; }
    T* operator->() const { return p; }
    bool operator!() const { return p == nullptr; }

    T* p = nullptr;
};
} // namespace ATL
