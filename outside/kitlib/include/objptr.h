#pragma once
// Weak references: an IObjPtr points at an object through the object's
// IBeRefObject part and turns empty by itself when the object is destroyed.
//
// The referable object keeps the references linked to it in an intrusive
// list and empties every one of them in its destructor, so a reference never
// holds the address of a dead object. References are linked, copied and
// destroyed on the main thread only, as every user does; nothing here locks.
#include <cstddef>
#include <cstdint>

#include "kitlib_api.h"
#include "vobject.h"

class IObjPtr;

// The interface id under which items answer their IBeRefObject part.
inline constexpr uint64_t IID_IBeRefObject = qfxMakeId(0xb05e8d39, 0x87428647);

class KITLIB_API IBeRefObject
{
public:
    IBeRefObject() = default;
    // A copy is a new object: the references stay with the original.
    IBeRefObject(const IBeRefObject&) {}
    IBeRefObject& operator=(const IBeRefObject&) { return *this; }
    // Empties every reference linked to the object.
    virtual ~IBeRefObject();

    // Links ref to this object (unlinking it from any other first).
    virtual void AddRef(IObjPtr* ref);
    // Unlinks ref when it is linked to this object.
    virtual void DelRef(IObjPtr* ref);
    // Empties every linked reference; the object itself lives on.
    virtual void DelSelf();

    // The number of references linked now.
    int RefCount() const;

private:
    IObjPtr* m_first = nullptr;
};

class KITLIB_API IObjPtr
{
public:
    IObjPtr() = default;
    // Links to what other is linked to (nothing when other is empty).
    IObjPtr(const IObjPtr& other);
    virtual ~IObjPtr();
    // True while the linked object lives.
    virtual bool IsValid() const { return m_obj != nullptr; }

    // Links to obj; null unlinks.
    IObjPtr& operator=(IBeRefObject* obj);
    IObjPtr& operator=(const IObjPtr& other);

    // The linked object, null when empty.
    IBeRefObject* GetObj() const { return m_obj; }

private:
    friend class IBeRefObject;
    IBeRefObject* m_obj = nullptr;
    IObjPtr* m_prev = nullptr;
    IObjPtr* m_next = nullptr;
};

// A weak reference that also carries a typed pointer, for an interface whose
// object is referable through another part (an item's listener part and its
// IBeRefObject part). Storing a pointer drops the link: the caller links the
// reference to the target's IBeRefObject part afterwards. A copy takes the
// pointer, and the link only while the source is valid.
template <class T> class IObjPtrT : public IObjPtr
{
public:
    IObjPtrT() = default;
    explicit IObjPtrT(T* p) : m_p(p) {}
    IObjPtrT(const IObjPtrT& other) : IObjPtr(other), m_p(other.m_p) {}
    IObjPtrT& operator=(const IObjPtrT& other)
    {
        if (this != &other)
        {
            IObjPtr::operator=(other);
            m_p = other.m_p;
        }
        return *this;
    }
    IObjPtrT& operator=(T* p)
    {
        IObjPtr::operator=(static_cast<IBeRefObject*>(nullptr));
        m_p = p;
        return *this;
    }
    // Links to the target's referable part; the typed pointer stays.
    IObjPtrT& operator=(IBeRefObject* obj)
    {
        IObjPtr::operator=(obj);
        return *this;
    }
    // Empties both the link and the pointer.
    IObjPtrT& operator=(std::nullptr_t)
    {
        IObjPtr::operator=(static_cast<IBeRefObject*>(nullptr));
        m_p = nullptr;
        return *this;
    }

    // The pointer while the reference is valid, null otherwise.
    T* Get() const { return IsValid() ? m_p : nullptr; }
    T* operator->() const { return Get(); }
    // The stored pointer whatever the link (to compare entries).
    T* GetPointer() const { return m_p; }

private:
    T* m_p = nullptr;
};
