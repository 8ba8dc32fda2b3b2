// The editor's properties of a blade strip, values as text.
#include "../particle/propertyvars.h"
#include "k3dbladestrip.h"
#include "k3dshadermgr.h"

namespace k3d
{
using namespace particleprops;

// Values are read from the strip whenever a getter runs. Shader and texture go through their
// setters because a new name has to be registered or loaded; the plain numbers are written
// directly.
ATL::CComPtr<IPropertyExtraction> _BladeStrip::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // The lambdas capture this reference, which names a member of the strip and not a local, so it
    // stays valid as long as the strip does.
    _SharedMtlAtom& mtl = impl.mtl;
    set->Add(
        "ShaderFile", "Shader", [&mtl] { return mtl.ShaderFile; },
        [this](const char* t) { set_ShaderFile(t); }, nullptr, "ShaderFile",
        "<Filter='Shader files|*.fx|All files(*.*)|*.*||' OnlyFileName='1'/>");
    set->Add(
        "Technique", "Technique", [&mtl] { return UnsignedText(mtl.m_uTechnique); },
        [&mtl](const char* t) { mtl.m_uTechnique = ReadUnsigned(t); });
    set->Add(
        "TextureFile", "刀光纹理", [&mtl] { return mtl.TextFile[0]; },
        [this](const char* t) { set_TextureFile(t); }, nullptr, "TextureFile",
        "Filter='Texture files|*.bmp;*.jpg;*.dds;*.tga;*.dib;*.png;*.tiff;*.jpeg;*.ppm;*.hdr|All "
        "files(*.*)|*.*||'");
    // Counts vertices, two per pair, so four pairs show as 8. The null setter leaves it without a
    // way to write.
    set->Add(
        "StripCount", "条带数目", [this] { return UnsignedText(uint32_t(impl.vertices.size())); }, nullptr,
        "0意味着刀光完全消失了", nullptr, nullptr, 1);
    // A new value affects only pairs pushed later, since stored stamps already contain the old
    // one.
    set->Add(
        "Life", "条带生命", [this] { return UnsignedText(impl.timeOut); },
        [this](const char* t) { impl.timeOut = ReadUnsigned(t); }, "控制着条带的长度");
    set->Add(
        "Color", "条带颜色", [this] { return UnsignedText(impl.color); },
        [this](const char* t) { impl.color = ReadUnsigned(t); }, nullptr, "Color");
    set->Add(
        "MinDistance", "最小间隔", [this] { return FloatText(impl.minDistance); },
        [this](const char* t) { impl.minDistance = float(std::atof(t)); }, "控制着条带的平滑度");
    set->Add(
        "MaxDistance", "最大间隔", [this] { return FloatText(impl.maxDistance); },
        [this](const char* t) { impl.maxDistance = float(std::atof(t)); }, "控制着条带的平滑度");
    // Looks up the sampler at each call, so it follows a replacement.
    set->AddChild(
        "Sampler", "采样器", [this]() -> const void* { return sampler.get(); },
        [this]
        { return sampler ? sampler->CreatePropertyExtraction() : ATL::CComPtr<IPropertyExtraction>(); });
    return Properties::Done(std::move(set));
}
} // namespace k3d
