#pragma once
// REF: the counted reference to an object-model interface through which
// loaders, caches and creators hand out objects (null on failure).
#include <cstddef>

// Holds one reference to an object-model interface. Built from a raw
// pointer it takes that pointer's reference over; assigned a raw pointer it
// adds a reference of its own. Copies add references; destruction releases.
template <class T> class REF
{
public:
    REF() : m_p(nullptr) {}
    REF(std::nullptr_t) : m_p(nullptr) {}
    // Explicit: passing a raw pointer where a REF is taken by value would
    // otherwise hand its reference over unnoticed.
    explicit REF(T* p) : m_p(p) {}
    REF(const REF& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    REF(REF&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~REF()
    {
        if (m_p)
            m_p->Release();
    }

    REF& operator=(const REF& other)
    {
        if (m_p != other.m_p)
            Replace(other.m_p);
        return *this;
    }
    REF& operator=(REF&& other) noexcept
    {
        if (this != &other)
        {
            T* old = m_p;
            m_p = other.m_p;
            other.m_p = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    // The new reference is taken before the old one goes, so assigning the
    // object already held never frees it.
    REF& operator=(T* p)
    {
        Replace(p);
        return *this;
    }

    operator T*() const { return m_p; }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    bool operator==(T* p) const { return m_p == p; }
    bool operator!=(T* p) const { return m_p != p; }

    // Hands the reference over to the caller and holds nothing.
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    void Replace(T* p)
    {
        if (p)
            p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old)
            old->Release();
    }

    T* m_p;
};
