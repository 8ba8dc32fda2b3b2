// The automatic-variable base and the table of variables: registering,
// replacing, finding and removing variables by name.
#include <cstring>
#include <new>

#include "k3dautovar.h"

namespace k3d
{
_ShaderAutoVar::_ShaderAutoVar() = default;

// A null name or description becomes an empty string, so the members can be read without a null
// check.
_ShaderAutoVar::_ShaderAutoVar(const char* name, const char* description)
    : m_Name(name ? name : ""), m_Description(description ? description : "")
{
}

_ShaderAutoVar::~_ShaderAutoVar() = default;

// Compares bytes, so case matters: "Fog" sorts before "fog" and they are two entries. Names with
// equal bytes share one.
bool _ShaderAutoVarMgr::NameLess::operator()(const qfx_singlebyte::XString& a,
                                             const qfx_singlebyte::XString& b) const
{
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) < 0;
}

_ShaderAutoVarMgr::_ShaderAutoVarMgr()
{
    InitilizeSystemAutoData();
}

// Leaves the table empty; BuildTable fills it later.
_ShaderAutoVarMgr::_ShaderAutoVarMgr(Unbuilt) noexcept {}

_ShaderAutoVarMgr::~_ShaderAutoVarMgr()
{
    FreeTable();
}

void _ShaderAutoVarMgr::BuildTable()
{
    InitilizeSystemAutoData();
}

void _ShaderAutoVarMgr::FreeTable()
{
    // Emptied first: a variable's destructor may look at the table.
    Table held;
    held.swap(m_AutoVars);
    // Gives back the one reference the table held on each variable.
    for (auto& [name, var] : held)
        var->Release();
}

int _ShaderAutoVarMgr::IsAutoData(const char* name)
{
    return FindAutoData(name) ? 1 : 0;
}

// The pointer comes without a reference of its own, so a caller that keeps it must call AddRef.
_ShaderAutoVar* _ShaderAutoVarMgr::FindAutoData(const char* name)
{
    if (!name)
        return nullptr;
    auto it = m_AutoVars.find(qfx_singlebyte::XString(name));
    return it == m_AutoVars.end() ? nullptr : it->second;
}

_ShaderAutoVar* _ShaderAutoVarMgr::PushAutoData(_ShaderAutoVar* var)
{
    if (!var)
        return nullptr;
    auto it = m_AutoVars.find(var->m_Name);
    if (it == m_AutoVars.end())
    {
        try
        {
            m_AutoVars.emplace(var->m_Name, var);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
        // Taken once the entry is in, so a failed insertion leaves the count unchanged.
        var->AddRef();
        return nullptr;
    }
    _ShaderAutoVar* old = it->second;
    // The table already holds its reference to this variable; a second one would never be
    // released.
    if (old == var)
        return var;
    var->AddRef();
    it->second = var;
    // Released after the entry points to the new variable, so a destructor that looks at the table
    // does not find the old one.
    old->Release();
    return old;
}

void _ShaderAutoVarMgr::DeleteAutoData(const char* name)
{
    if (!name)
        return;
    auto it = m_AutoVars.find(qfx_singlebyte::XString(name));
    if (it == m_AutoVars.end())
        return;
    _ShaderAutoVar* var = it->second;
    // Erased before the release for the same reason as in FreeTable.
    m_AutoVars.erase(it);
    var->Release();
}
} // namespace k3d
