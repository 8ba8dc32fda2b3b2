#pragma once
// The data objects of a non-player character (its game data, its AI data)
// as the debug tools' data edit field reads and writes them by field name.
//
// The object's owner (the NPC plug-in's AI item) registers each object in
// the process's native object table (qfxnativeobjects.h) under
// IDataBase::kInterfaceId and answers the handle from its script method
// "getdata"; it removes the entry before the object goes. Users resolve the
// handle at every use and do nothing when it no longer resolves. Main
// thread only.
#include <cstdint>

#include "scriptobject.h"

class IDataBase
{
public:
    static constexpr uint64_t kInterfaceId = 0x4D0E5D3A1B7C2F61ull;

    virtual ~IDataBase() = default;
    // A new value holding the field (an integer for the numeric fields);
    // empty for a name the object does not know.
    virtual script::VREF GetDt(const char* name) = 0;
    // Writes the field from the text read as an integer; a name the object
    // does not know is ignored.
    virtual void SetDt(const char* name, const char* text) = 0;
};
