#pragma once
// AIRefPtr: a counted reference to an engine object whose count lives in the
// object itself (AIAttr, AIEngEvent, AINpcLog). Taking an object adds one to
// its count; dropping it calls the object's release, which frees the object
// when the count falls to 0. Assigning an object that is already held, or the
// holder to itself, never frees it on the way.
#include <utility>

template <class T> class AIRefPtr
{
public:
    AIRefPtr() = default;
    AIRefPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->addRef();
    }
    AIRefPtr(const AIRefPtr& other) : AIRefPtr(other.m_p) {}
    AIRefPtr(AIRefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~AIRefPtr() { reset(); }

    AIRefPtr& operator=(T* p)
    {
        if (p)
            p->addRef();
        T* old = std::exchange(m_p, p);
        if (old)
            old->release(__FILE__, __LINE__, __func__);
        return *this;
    }
    AIRefPtr& operator=(const AIRefPtr& other) { return *this = other.m_p; }
    AIRefPtr& operator=(AIRefPtr&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    void reset()
    {
        if (T* old = std::exchange(m_p, nullptr))
            old->release(__FILE__, __LINE__, __func__);
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const T* p) const { return m_p == p; }

private:
    T* m_p = nullptr;
};
