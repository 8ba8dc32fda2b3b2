// Weak references. Every linked IObjPtr sits in its object's doubly linked
// list, so linking and unlinking are constant time and the object's
// destructor can empty each reference without looking anything up.
#include "objptr.h"

IBeRefObject::~IBeRefObject()
{
    IBeRefObject::DelSelf();
}

void IBeRefObject::AddRef(IObjPtr* ref)
{
    if (!ref || ref->m_obj == this)
        return;
    if (ref->m_obj)
        ref->m_obj->DelRef(ref);
    ref->m_obj = this;
    ref->m_prev = nullptr;
    ref->m_next = m_first;
    if (m_first)
        m_first->m_prev = ref;
    m_first = ref;
}

void IBeRefObject::DelRef(IObjPtr* ref)
{
    if (!ref || ref->m_obj != this)
        return;
    if (ref->m_prev)
        ref->m_prev->m_next = ref->m_next;
    else
        m_first = ref->m_next;
    if (ref->m_next)
        ref->m_next->m_prev = ref->m_prev;
    ref->m_obj = nullptr;
    ref->m_prev = ref->m_next = nullptr;
}

void IBeRefObject::DelSelf()
{
    while (m_first)
    {
        IObjPtr* ref = m_first;
        m_first = ref->m_next;
        ref->m_obj = nullptr;
        ref->m_prev = ref->m_next = nullptr;
    }
}

int IBeRefObject::RefCount() const
{
    int n = 0;
    for (const IObjPtr* p = m_first; p; p = p->m_next)
        ++n;
    return n;
}

IObjPtr::IObjPtr(const IObjPtr& other)
{
    if (other.m_obj)
        other.m_obj->AddRef(this);
}

IObjPtr::~IObjPtr()
{
    if (m_obj)
        m_obj->DelRef(this);
}

IObjPtr& IObjPtr::operator=(IBeRefObject* obj)
{
    if (obj)
        obj->AddRef(this);
    else if (m_obj)
        m_obj->DelRef(this);
    return *this;
}

IObjPtr& IObjPtr::operator=(const IObjPtr& other)
{
    if (this != &other)
        *this = other.m_obj;
    return *this;
}
