#pragma once
// The callback interface: work handed to the callback manager or a timer
// list, run later on the thread that pumps them (the main thread).
#include <cstdint>

#include "ixobject.h"

class ixcallbackmgr;
class xvar;

class ixcallback : public ixobject
{
public:
    // The object the callback works for; may be null. Adds no reference.
    virtual ixobject* getTarget() = 0;
    // Hands the callback to its manager's queue.
    virtual void post() = 0;
    // The callback's argument value (copied in).
    virtual void setValue(const xvar& value) = 0;
    virtual xvar* getValue() = 0;
    // A free identifier, -1 until set.
    virtual void setId(int16_t id) = 0;
    virtual int16_t getId() = 0;
    // Hands the callback and two words to its manager's second queue entry.
    virtual void postWith(int a, int b) = 0;
    // Kept in the interface for its order; does nothing.
    virtual void reserved() = 0;
    // The callback's work, on the thread that pumps the manager or timer.
    virtual void run() = 0;
    // Objects attached by key: storing one holds a reference to it and drops
    // the one it replaces; getObject adds no reference, null when absent.
    virtual void setObject(int key, ixobject* object) = 0;
    virtual ixobject* getObject(int key) = 0;
};
