// The automatic-variable base and the process-wide table of variables.
#include <cstring>

#include "k3dautovar.h"

namespace k3d
{
_ShaderAutoVar::_ShaderAutoVar() = default;

_ShaderAutoVar::_ShaderAutoVar(const char* name, const char* description)
    : m_Name(name ? name : ""), m_Description(description ? description : "")
{
}

_ShaderAutoVar::~_ShaderAutoVar() = default;

bool _ShaderAutoVarMgr::NameLess::operator()(const qfx_singlebyte::XString& a,
                                             const qfx_singlebyte::XString& b) const
{
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) < 0;
}

_ShaderAutoVarMgr::_ShaderAutoVarMgr() = default;

_ShaderAutoVarMgr::~_ShaderAutoVarMgr()
{
    for (auto& [name, var] : m_AutoVars)
        var->Release();
    m_AutoVars.clear();
}

_ShaderAutoVar* _ShaderAutoVarMgr::FindAutoData(const char* name)
{
    if (!name)
        return nullptr;
    auto it = m_AutoVars.find(qfx_singlebyte::XString(name));
    return it == m_AutoVars.end() ? nullptr : it->second;
}

_ShaderAutoVarMgr g_MgrEffectAutoVar;
} // namespace k3d
