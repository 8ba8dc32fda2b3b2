// The effect manager: effect paths to indices, their headers, and the
// variants compiled per key.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "file_2_memory.h"
#include "k3dconfig.h"
#include "k3ddevice.h"
#include "k3dshadermgr.h"
#include "qfxhelper.h"
#include "qfxxmlfile.h"

namespace k3d
{
namespace
{
// Only ASCII letters fold: GBK trail bytes are never letters here, since
// their lead byte is above 0x80 and stays as it is.
std::string LowerKey(const char* path)
{
    // A null path gives the empty key.
    std::string key(path ? path : "");
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

// A decimal number after optional blanks and a sign, up to the first other
// character; 0 without a digit; clamped to 32 bits.
int32_t ReadInt(const char* text)
{
    // strtoll stops at its own limits and the clamp narrows the rest: "5000000000" gives
    // 2147483647.
    const long long v = std::strtoll(text, nullptr, 10);
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

qfx_singlebyte::XString EffectFolder()
{
    return _qfxFileGetFullPath(_qfxFileGetModulePath(_K3DCoreInstance()), "fxv2");
}
} // namespace

// A null folder selects EffectFolder, the "fxv2" folder resolved against the core module's path.
_ShaderMgr::_ShaderMgr(_Device* device, VIUnknown* outer) : _ShaderMgr(device, nullptr, outer) {}

_ShaderMgr::_ShaderMgr(_Device* device, const char* folder, VIUnknown* outer) : ResChain(device, outer)
{
    m_strFolder = folder ? qfx_singlebyte::XString(folder) : EffectFolder();
    // May be null when memory is short; ReadHeader then leaves the technique lists empty.
    m_pFactory = new (std::nothrow) VFile2ResFactory();
}

_ShaderMgr::~_ShaderMgr()
{
    FinalCleanup();
    if (m_pFactory)
        m_pFactory->Release();
}

int _ShaderMgr::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_ShaderMgr))
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

void _ShaderMgr::set_ResFactory(VResFactory* factory)
{
    // The new factory is referenced before the old one is released, so setting the same one again
    // cannot destroy it. Null is accepted and turns header reading off.
    if (factory)
        factory->AddRef();
    if (m_pFactory)
        m_pFactory->Release();
    m_pFactory = factory;
}

std::string _ShaderMgr::FullPath(const EffectRecord& record) const
{
    // Uses the path as registered, not the lowered key, so the file name keeps its case.
    return static_cast<const char*>(_qfxFileGetFullPath(m_strFolder, record.strPath));
}

// Gives a path its index and reads its header on first sight. Paths that differ only in ASCII case
// share one index, and a known path returns before the file is touched.
uint32_t _ShaderMgr::RegisterFX(const char* path)
{
    std::string key = LowerKey(path);
    auto found = m_NameMap.find(key);
    if (found != m_NameMap.end())
        return found->second;
    // The name map, records and variant tables grow together, so the old size is the new entry's
    // position in all three.
    const uint32_t index = uint32_t(m_NameMap.size());
    m_NameMap.emplace(key, index);
    m_Records.emplace_back();
    m_Variants.emplace_back();
    EffectRecord& record = m_Records.back();
    record.strKey = key.c_str();
    record.strPath = path ? path : "";
    ReadHeader(record);
    return index;
}

// Registers the path and, if a shader is given, stores it as a ready variant under the index's low
// 16 bits. A shader already stored under that key is kept.
uint32_t _ShaderMgr::RegisterService(const char* path, _Shader* shader)
{
    const uint32_t index = RegisterFX(path);
    if (shader && index < m_Variants.size() && !m_Variants[index].count(index & 0xFFFF))
    {
        REF<_Shader> held;
        held = shader;
        m_Variants[index].emplace(index & 0xFFFF, std::move(held));
    }
    return index;
}

void _ShaderMgr::ReadHeader(EffectRecord& record)
{
    if (!m_pFactory)
        return;
    VRes2Memory* res = m_pFactory->CreateRes(FullPath(record).c_str(), 1);
    if (!res)
        return;
    const char* text = static_cast<const char*>(res->Ptr());
    const uint32_t length = text ? res->Length() : 0;
    if (text && length >= 7 && strncasecmp(text, "/*xml", 5) == 0)
    {
        // Starts just past the five marker characters and skips to the first '<', stopping at a
        // zero byte or the end.
        uint32_t at = 5;
        while (at < length && text[at] != '<' && text[at] != '\0')
            ++at;
        qfx_singlebyte::XmlParse doc;
        if (at < length && text[at] == '<' && doc.Parse(text + at, length - at))
        {
            record.Techniques.reserve(doc.m_nodes.size());
            for (const qfx_singlebyte::XmlNode* child : doc.m_nodes)
            {
                if (strcasecmp(child->m_name, "technique") != 0)
                    continue;
                TechniqueInfo info;
                info.Name = child->FindAttribValue("Name");
                // "true" is 1 and "false" is 0 in either case; other text is read as a number, so
                // "2" gives 2.
                const char* alpha = child->FindAttribValue("Alpha");
                info.Alpha = strcasecmp(alpha, "true") == 0    ? 1
                             : strcasecmp(alpha, "false") == 0 ? 0
                                                               : ReadInt(alpha);
                info.Priority = ReadInt(child->FindAttribValue("Priority"));
                record.Techniques.push_back(info);
            }
        }
    }
    if (text)
        res->Free();
    res->Release();
}

// Packs what selects a variant into 32 bits: directional, point and spot light counts in bits 0-3,
// 4-7 and 8-11, the switches above them, and the bone count in the top byte. Two directional
// lights and one point light give 0x012.
uint32_t _ShaderMgr::VariantKey(E_MODEL_TYPE type, E_MODEL_FLAG flags, uint32_t bones, int specular) const
{
    _Device* device = GetDevice();
    uint32_t key = 0;
    if (device)
    {
        const _LightMgr& lights = device->GetLightMgr();
        key |= (lights.m_nDirectionalLights & 15) | (lights.m_nPointLights & 15) << 4 |
               (lights.m_nSpotLights & 15) << 8;
        if (const _Profile* profile = device->GetProfile())
        {
            if (profile->m_bFogEnable)
                key |= MODEL_FLAG_FOG;
            if (profile->m_LightMethod)
                key |= (profile->m_LightMethod & 3) << 21;
            if (profile->m_ShadowMethod)
                key |= MODEL_FLAG_SHADOW;
        }
    }
    // Only these two switches come from the caller's flags. Fog, light method and shadow follow
    // the device's profile, and specular has its own argument.
    key |= flags & (MODEL_FLAG_TWEEN | MODEL_FLAG_SLERP);
    if (specular)
        key |= MODEL_FLAG_SPECULAR;
    key |= type & MODEL_TYPE_HARDWARE_SKIN;
    // Rounds the low 8 bits of the bone count up to a multiple of 5, so 21 to 25 bones share one
    // variant: (21 + 4) / 5 * 5 = 25. The largest, 255, stays 255 and fits the byte.
    key |= ((bones & 0xFF) + 4) / 5 * 5 << 24;
    return key;
}

// Finds or compiles the variant for the arguments and the device's present lights and profile, so
// equal arguments can give another shader later. The pointer is borrowed from the table.
_Shader* _ShaderMgr::GetServer(E_MODEL_TYPE type, E_MODEL_FLAG flags, uint32_t bones, uint32_t effect,
                               int specular)
{
    _Device* device = GetDevice();
    if (effect >= m_Variants.size() || !device)
        return nullptr;
    const uint32_t key = VariantKey(type, flags, bones, specular);
    auto& variants = m_Variants[effect];
    auto it = variants.find(key);
    if (it == variants.end())
    {
        REF<_Shader> shader(K3_NEW _Shader(device));
        if (!shader)
            return nullptr;
        const _LightMgr& lights = device->GetLightMgr();
        // Flags and bone count come back out of the key, so the shader is built for the rounded
        // count. The result is not checked: a failed variant is stored too.
        shader->CreateShaderFromFile(FullPath(m_Records[effect]).c_str(), type, E_MODEL_FLAG(key & 0xFF0000),
                                     key >> 24, lights.m_nDirectionalLights, lights.m_nPointLights,
                                     lights.m_nSpotLights);
        it = variants.emplace(key, std::move(shader)).first;
    }
    _Shader* shader = it->second.get();
    // Brings a variant back that lost its techniques or effect since its last use.
    shader->RestoreObjects();
    return shader;
}

template <class F> void _ShaderMgr::ForEachVariant(F call)
{
    // Both places that fill the tables store only non-null shaders, so each entry can be
    // dereferenced.
    for (auto& variants : m_Variants)
        for (auto& [key, shader] : variants)
            call(*shader);
}

int _ShaderMgr::RestoreObjects()
{
    ForEachVariant([](_Shader& s) { s.RestoreObjects(); });
    return 1;
}

int _ShaderMgr::InvalidateObjects()
{
    ForEachVariant([](_Shader& s) { s.InvalidateObjects(); });
    return 1;
}

int _ShaderMgr::DeleteObjects()
{
    ForEachVariant([](_Shader& s) { s.DeleteObjects(); });
    return 1;
}

int _ShaderMgr::FinalCleanup()
{
    if (GetDevice())
        ResChain::FinalCleanup();
    // The tables move to a local first, so m_Variants is already empty while the shaders clean up.
    // Their references go when the local ends.
    std::vector<std::unordered_map<uint32_t, REF<_Shader>>> variants;
    variants.swap(m_Variants);
    for (auto& table : variants)
        for (auto& [key, shader] : table)
            shader->FinalCleanup();
    return 1;
}
} // namespace k3d
