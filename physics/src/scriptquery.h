#pragma once
// Interfaces asked of script objects by 64-bit interface id, and handed to
// scripts as handles of the process's native-object table (never as
// addresses).
#include <cstdint>
#include <map>

#include "scrivoobject.h"

// Calls the object's script method "QueryInterface" with the id as one 64-bit
// integer (high word * 2^32 + low word). The interface when the answer is a
// live handle registered under that same id, else null (also for a null
// object, no answer, or a number that is no such handle).
void* ScriptQueryInterface(script::ScrivoObject* object, uint64_t interfaceId);

// The interfaces an object hands to scripts: each registered once under its
// id, all removed when the object (its owner) is destroyed. The object's
// "QueryInterface" method answers handleOf(id).
class ScriptInterfaces
{
public:
    ScriptInterfaces() = default;
    ~ScriptInterfaces();
    ScriptInterfaces(const ScriptInterfaces&) = delete;
    ScriptInterfaces& operator=(const ScriptInterfaces&) = delete;

    // Registers the interface under the id (replacing an earlier one).
    void expose(uint64_t interfaceId, void* itf);
    // Removes every handle (the parts are going before their owner).
    void clear();
    // The handle of the interface of that id, 0 when there is none.
    int64_t handleOf(uint64_t interfaceId) const;

private:
    std::map<uint64_t, int64_t> m_handles;
};
