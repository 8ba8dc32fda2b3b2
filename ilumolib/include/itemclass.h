#pragma once
// The standard members every script class of the system repeats with its own
// class name, script name and base classes, and the allocation of item
// objects through the base allocator.
//
// Items are allocated through ixmalloc with their class name as the tag, so
// a leak report names the class; DeleteThis, which the script engine calls
// when the last reference goes, destroys the object and frees it there with
// the tag "ILumoDel".
#include <cstddef>
#include <cstring>
#include <new>

#include "lumo2_api.h"
#include "scrivoobject.h"

// A block for an item object; null when the heap is exhausted.
LUMO2_API void* lumo2ItemAlloc(size_t size, const char* tag);
// Frees a block of lumo2ItemAlloc with the caller's tag.
LUMO2_API void lumo2ItemFree(void* block, const char* tag);
// Frees the block of an item destroyed by DeleteThis.
LUMO2_API void lumo2ItemDeleteThis(void* block);

// Class-level allocation, tagged with the class name.
#define LUMO_ITEM_ALLOCATION(Cls)                                                                                   \
public:                                                                                                             \
    static void* operator new(size_t size_)                                                                         \
    {                                                                                                               \
        void* p_ = lumo2ItemAlloc(size_, #Cls);                                                                     \
        if (!p_)                                                                                                    \
            throw std::bad_alloc();                                                                                 \
        return p_;                                                                                                  \
    }                                                                                                               \
    static void operator delete(void* p_) { lumo2ItemFree(p_, #Cls); }                                         \
    /* Construction in storage of the caller's (the class's own new hides the global form). */                    \
    static void* operator new(size_t, void* where_) noexcept { return where_; }                                   \
    static void operator delete(void*, void*) noexcept {}

// The standard members of a script value class (one that is no item of
// the tree): the allocation above, QueryInterface by the script name (other
// names to QueryBase), DeleteThis, type_name, new_object (a new default
// object), duplicate (the object itself) and is_reftype (true).
#define LUMO_SCRIPT_VALUE(Cls, ScriptName, QueryBase)                                                               \
    LUMO_ITEM_ALLOCATION(Cls)                                                                                       \
    VREF QueryInterface(const qfx_singlebyte::XString& name_) override                                              \
    {                                                                                                               \
        if (std::strcmp(static_cast<const char*>(name_), ScriptName) == 0)                                          \
            return VREF(this);                                                                                      \
        return QueryBase::QueryInterface(name_);                                                                    \
    }                                                                                                               \
    void DeleteThis() override                                                                                      \
    {                                                                                                               \
        void* block_ = dynamic_cast<void*>(this);                                                                   \
        this->~Cls();                                                                                               \
        lumo2ItemDeleteThis(block_);                                                                                \
    }                                                                                                               \
    qfx_singlebyte::XString type_name() override { return qfx_singlebyte::XString(ScriptName); }                   \
    VREF new_object(const char*, unsigned) override { return VREF(new Cls()); }                                    \
    VREF duplicate(const char*, unsigned) override { return VREF(this); }                                          \
    bool is_reftype() override { return true; }

// The nine standard members: the value members above, clone, ISTHISCLASS
// and getClassName. QueryBase answers names that are not the script name,
// ClassBase class ids that are not the class's own. The class id is made on
// first use and kept for the process's life.
#define LUMO_SCRIPT_CLASS(Cls, ScriptName, QueryBase, ClassBase)                                                    \
    LUMO_SCRIPT_VALUE(Cls, ScriptName, QueryBase)                                                                   \
    ::script::ScrivoObject* clone(const char*, unsigned) override { return new Cls(); }                            \
    int ISTHISCLASS(int classId_) override                                                                          \
    {                                                                                                               \
        static const int id_ = ::script::ScrivoObject::hascord(ScriptName, -1);                                     \
        return classId_ == id_ ? 1 : ClassBase::ISTHISCLASS(classId_);                                              \
    }                                                                                                               \
    const char* getClassName() override { return ScriptName; }
