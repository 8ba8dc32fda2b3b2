// A shared material in a node of a model or effect file: its named values
// and the 92-byte description as the data block, and the conversion of
// materials written before version 2.
//
// Load reads every value before it stores any, so that a value of the
// wrong kind (qfx_bad_cast, left to the model loaders) leaves the atom as
// it was. Names are GBK here and UTF-16 in the node.
#include <algorithm>
#include <cstring>

#include "k3dmaterial.h"
#include "model/modelio.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
constexpr int32_t kVersion = 2;
const char* const kTextureKeys[MtlDesc::kTextureStages] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
const char* const kVSTextureKeys[MtlDesc::kVSTextureStages] = {"vt0", "vt1", "vt2", "vt3"};
// What a material of the old order word becomes: layer 5, and a set bit 31
// of a newer one stands for priority 7 with alpha blending.
constexpr DWORD kOldLayer = 5u << MtlDesc::kLayerShift;
constexpr DWORD kLegacyOrder = 7 | kOldLayer;

qfx_singlebyte::XString ReadName(const XbcNode& node, const char* key)
{
    qfx_unicode::XString wide;
    node.GetValueW(key, wide);
    return qfx_singlebyte::XString(static_cast<const char16_t*>(wide));
}

// Before version 2 bit 31 meant alpha blending and bits 7-30 nothing.
DWORD ConvertOldOrder(DWORD old)
{
    return (old & MtlDesc::kPriorityMask) | ((old & MtlDesc::kLegacyBit) ? 0 : MtlDesc::kAlphaOffBit) |
           kOldLayer;
}
} // namespace

int _SharedMtlAtom::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetValueDW("AlphaRef", m_dwRefColor);
    node->SetValueI("Version", kVersion);
    for (uint32_t i = 0; i < MtlDesc::kTextureStages; ++i)
        node->SetValueW(kTextureKeys[i], qfx_unicode::XString(static_cast<const char*>(TextFile[i])));
    for (uint32_t i = 0; i < MtlDesc::kVSTextureStages; ++i)
        node->SetValueW(kVSTextureKeys[i], qfx_unicode::XString(static_cast<const char*>(VSTextFile[i])));
    node->SetValueW("shader", qfx_unicode::XString(static_cast<const char*>(ShaderFile)));
    node->SetValueDW("tech", m_uTechnique);
    node->SetValueF("fresnel", m_fFresnelAmount);
    node->SetValueF("outscale", m_fOutColorScale);
    node->m_data.Seek(0, VFile_Base::end);
    node->m_data.Write(&Mtl, MtlDesc::kBytes);
    return 1;
}

int _SharedMtlAtom::Load(XbcNode* node, bool readTextureNames)
{
    if (!node)
        return 0;
    int32_t version = 0;
    node->GetValueI("Version", version);
    DWORD refColor = 0;
    node->GetValueDW("AlphaRef", refColor);
    qfx_singlebyte::XString textures[MtlDesc::kTextureStages];
    qfx_singlebyte::XString vsTextures[MtlDesc::kVSTextureStages];
    if (readTextureNames)
    {
        for (uint32_t i = 0; i < MtlDesc::kTextureStages; ++i)
            textures[i] = ReadName(*node, kTextureKeys[i]);
        for (uint32_t i = 0; i < MtlDesc::kVSTextureStages; ++i)
            vsTextures[i] = ReadName(*node, kVSTextureKeys[i]);
    }
    qfx_singlebyte::XString shader = ReadName(*node, "shader");
    uint32_t technique = 0;
    node->GetValueDW("tech", technique);
    float fresnel = 0, outScale = 0;
    if (!node->GetValueF("fresnel", fresnel))
        fresnel = 4.0f;
    if (!node->GetValueF("outscale", outScale))
        outScale = 1.0f;

    // A short block overlays the first bytes only; the vertex texture count
    // it did not reach is 0.
    MtlDesc desc = Mtl;
    {
        model::io::DataBlock block(node);
        const uint32_t n = std::min(block.Length(), MtlDesc::kBytes);
        if (n)
            std::memcpy(static_cast<void*>(&desc), block.Data(), n);
        if (n < MtlDesc::kBytes)
            desc.dwVSTextureStage = 0;
    }
    if (version < kVersion)
        desc.dwOrder = ConvertOldOrder(desc.dwOrder);
    if (desc.dwOrder & MtlDesc::kLegacyBit)
        desc.dwOrder = kLegacyOrder;

    m_dwRefColor = refColor;
    if (readTextureNames)
    {
        std::copy(std::begin(textures), std::end(textures), TextFile);
        std::copy(std::begin(vsTextures), std::end(vsTextures), VSTextFile);
    }
    ShaderFile = shader;
    m_uTechnique = technique;
    m_fFresnelAmount = fresnel;
    m_fOutColorScale = outScale;
    Mtl = desc;
    return 1;
}
} // namespace k3d
