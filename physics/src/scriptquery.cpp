// Script interface queries (scriptquery.h).
#include "scriptquery.h"

#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "system.h"

// Passes interfaces to and from scripts as integer handles, which the shared native-object table
// maps back to pointers. ScriptQueryInterface asks a script object for a handle and looks it up,
// while ScriptInterfaces adds entries to that table, remembers one handle per id, and removes them
// on clear or destruction.
void* ScriptQueryInterface(script::ScrivoObject* object, uint64_t interfaceId)
{
    if (!object)
        return nullptr;
    static const int queryId = System::hascord("QueryInterface", -1);
    script::ARGS args;
    args.add(new script::LongObject(static_cast<long>(interfaceId)));
    const script::CFUNRESULT answer = object->fun(queryId, args);
    if (!answer.hasValue())
        return nullptr;
    // Only a handle issued for this very id turns back into an interface.
    return qfx::NativeObjectTable::instance().find(answer.value()->to_long(), interfaceId);
}

ScriptInterfaces::~ScriptInterfaces()
{
    clear();
}

void ScriptInterfaces::clear()
{
    qfx::NativeObjectTable& table = qfx::NativeObjectTable::instance();
    for (const auto& entry : m_handles)
        table.remove(entry.second);
    m_handles.clear();
}

void ScriptInterfaces::expose(uint64_t interfaceId, void* itf)
{
    qfx::NativeObjectTable& table = qfx::NativeObjectTable::instance();
    auto it = m_handles.find(interfaceId);
    if (it != m_handles.end())
    {
        // The old handle leaves both the table and the map first, so if add yields 0 the id has no
        // handle instead of a stale one.
        table.remove(it->second);
        m_handles.erase(it);
    }
    if (const int64_t handle = table.add(interfaceId, itf))
        m_handles[interfaceId] = handle;
}

int64_t ScriptInterfaces::handleOf(uint64_t interfaceId) const
{
    auto it = m_handles.find(interfaceId);
    return it == m_handles.end() ? 0 : it->second;
}
