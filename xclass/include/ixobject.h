#pragma once
// The reference-counted interface base of the x-class helpers.
//
// Counting rule: a new object starts at count 0 and belongs to the first
// counted reference that takes it; the release that brings the count to 0
// deletes it. AddRef and release are atomic, so references may be taken and
// dropped on any thread.

class ixobject
{
public:
    virtual ~ixobject() = default;

    // Asks the holder (a timer list, the callback manager) to let the object
    // go; it is never cleared again.
    virtual void setReleaseFlag() = 0;
    virtual int getReleaseFlag() = 0;
    // Returns the new count.
    virtual int AddRef() = 0;
    virtual int getref() = 0;
    // Drops one reference, naming the caller's source position for reports.
    // Returns the new count; 0 when the object was deleted.
    virtual int release(const char* file, int line, const char* func) = 0;
};
