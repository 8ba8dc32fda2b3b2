// The particle model: the render-able around a particle system, the model
// keys of the particle file, and its entry in the table of model kinds
// ("KMS PART": a new model read from the file at every LoadModel).
#include <cstring>
#include <exception>

#include "k3ddevice.h"
#include "k3dmodelkinds.h"
#include "k3dparticlemodel.h"
#include "k3dresmgr.h"
#include "k3dshadermgr.h"
#include "k3dtexturemgr.h"
#include "model/modelio.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// A missing key gives an empty string, which the texture setters turn into no texture.
qfx_singlebyte::XString ReadText(XbcNode* node, const char* key)
{
    qfx_singlebyte::XString v;
    node->GetValueS(key, v);
    return v;
}

// The file name part of a path: after the last '/' or '\'.
qfx_singlebyte::XString FileNamePart(const qfx_singlebyte::XString& path)
{
    // For "fx/smoke.fx" name ends on "smoke.fx". A path without a separator is returned whole, and
    // one that ends in a separator gives an empty string.
    const char* p = path;
    const char* name = p;
    for (const char* at = p; *at; ++at)
        if (*at == '/' || *at == '\\')
            name = at + 1;
    return qfx_singlebyte::XString(name);
}

// A failed load gives a null render-able; exceptions derived from std::exception have already been
// turned into null by _HlpLoadParticleModel.
REF<_RenderAble> LoadParticleKind(_MgrVMObj& mgr, XbcFile* file, const char* name, DWORD)
{
    (void)name;
    REF<_ParticleModel> model = _HlpLoadParticleModel(mgr.GetDevice(), file);
    return model ? REF<_RenderAble>(model.Detach()) : nullptr;
}

// Not cached: every LoadModel reads the file again.
const ModelKindRegistration g_ParticleKind(kModelKindParticle, {LoadParticleKind, nullptr, 5});
} // namespace

// The system receives this while the model is still being built, so the constructor of _Particle
// must not call back into the model.
_ParticleModel::_ParticleModel(_Device* device, VIUnknown* outer)
    : _MyRenderAble(outer), m_Model(device, this)
{
    // A file without an Mtl child keeps these defaults, because Load then leaves m_Mtl alone.
    MtlDesc& d = m_Mtl.Mtl;
    d.dwOrder = kDefaultOrder;
    d.set_DoubleFace(true);
    d.set_ZWrite(2);
}

_ParticleModel::~_ParticleModel() = default;

// Id 0 and IID_ParticleModel give this object, with a reference added that the caller has to
// release. Other ids, and a null out, go to the base class.
int _ParticleModel::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_ParticleModel))
    {
        AddRef();
        *out = this;
        return 1;
    }
    return _MyRenderAble::QueryInterface(iid, out);
}

int _ParticleModel::RestoreObjects()
{
    m_Model.RestoreObjects();
    return 1;
}

int _ParticleModel::FinalCleanup()
{
    m_Model.FinalCleanup();
    return 1;
}

// Matrix type 0 (world coordinates in the editor's list) gives box type 1, and 2 (relative to the
// screen) gives 2. Type 1 and unlisted values give 0.
int _ParticleModel::get_BoundBoxType()
{
    switch (m_Model.m_dwMatrixType)
    {
    case 0:
        return 1;
    case 2:
        return 2;
    default:
        return 0;
    }
}

int _ParticleModel::DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument&)
{
    if (!device)
        return 0;
    // The material and its settings must be on the device before the system renders, since Render
    // is handed nothing but the world matrix.
    device->set_Material(m_Mtl.Mtl.get_Material());
    m_Mtl.ApplySetting(device);
    return m_Model.Render(world);
}

// The colour is remembered even while m_bUseGroundColor is off, but it is passed on to the
// particles only while the flag is on. An unchanged colour skips SetColor.
void _ParticleModel::set_GroundColor(D3DCOLOR colour)
{
    if (colour == GroundColor)
        return;
    GroundColor = colour;
    if (m_bUseGroundColor)
        m_Model.SetColor(colour);
}

// Gives null without a device, without a texture manager or for an empty name, so setting an empty
// name clears the texture.
REF<_Texture> _ParticleModel::LoadTexture(const qfx_singlebyte::XString& name)
{
    _Device* device = m_Model.GetDevice();
    _MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    if (!textures || name.IsEmpty())
        return nullptr;
    return textures->LoadTexture(name, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT);
}

// The name is kept even when no texture could be loaded, so Save still writes the name that was
// asked for.
const qfx_singlebyte::XString& _ParticleModel::set_TextureFile(const qfx_singlebyte::XString& name)
{
    TextureFile = name;
    m_Model.m_pTexture = LoadTexture(name);
    return TextureFile;
}

const qfx_singlebyte::XString& _ParticleModel::set_ColorFile(const qfx_singlebyte::XString& name)
{
    ColorFile = name;
    m_Model.m_pColorTexture = LoadTexture(name);
    return ColorFile;
}

// The model keeps just the number that RegisterFX returns and no name. Without a shader manager
// the previous shader stays.
const qfx_singlebyte::XString& _ParticleModel::set_ShaderFile(const qfx_singlebyte::XString& name)
{
    _Device* device = m_Model.GetDevice();
    if (_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr)
        m_Model.m_dwShader = shaders->RegisterFX(name);
    return name;
}

// Turns the number back into a path through the manager's records. A number past the end of the
// records, or no manager, gives an empty string.
qfx_singlebyte::XString _ParticleModel::get_ShaderFile() const
{
    _Device* device = m_Model.GetDevice();
    _ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    if (!shaders || m_Model.m_dwShader >= shaders->m_Records.size())
        return {};
    return shaders->m_Records[m_Model.m_dwShader].strPath;
}

// The colour file is replaced in every case, and an empty name clears it. A size counts when its x
// is above zero, so (0, 5) leaves the old one; a radius needs to be positive and an emitter to be
// present.
void _ParticleModel::SetVariable(K3Vector2 startSize, K3Vector2 endSize, float radius,
                                 qfx_singlebyte::XString colorFile)
{
    set_ColorFile(colorFile);
    if (startSize.x > 0)
        m_Model.m_EmitInfo.vSize = startSize;
    if (endSize.x > 0)
        m_Model.m_EmitInfo.vSizeEnd = endSize;
    if (radius > 0 && m_Model.m_pEmitter)
        m_Model.m_pEmitter->SetRadius(radius);
}

// The emitter is replaced by a new one, so parameters set on the old one are not carried over.
uint64_t _ParticleModel::set_EmitId(uint64_t id)
{
    m_Model.m_pEmitter = _ParticleEmitter::CreateEmitter(id);
    return id;
}

int _ParticleModel::Load(XbcNode* node)
{
    if (!node)
        return 0;
    // The system checks the magic again on the same node. Testing it here first keeps a foreign
    // node from being searched for the model's keys.
    int64_t magic = 0;
    node->GetMagic(magic);
    if (magic != kParticleMagic)
        return 0;
    // Every value first, the system's included, so that a value of another
    // type throws before anything of the model changed.
    const qfx_singlebyte::XString texture = ReadText(node, "TextureFile");
    const qfx_singlebyte::XString colour = ReadText(node, "ColorFile");
    const qfx_singlebyte::XString shader = ReadText(node, "ShaderFile");
    uint32_t technique = 0;
    node->GetValueDW("Technique", technique);
    // Both flags are stored as one byte of data, as Save writes them; a wider type here would no
    // longer fit the stored value.
    uint8_t smoke = 0, ground = 0;
    node->GetValueData("IsSmoke", smoke);
    node->GetValueData("UseGroundColor", ground);
    XbcNode* mtl = node->GetNode("Mtl");
    // These start from the current material and not from zero, so an Mtl child that lacks one of
    // the keys keeps the present value.
    DWORD refColor = m_Mtl.m_dwRefColor;
    float fresnel = m_Mtl.m_fFresnelAmount, outScale = m_Mtl.m_fOutColorScale;
    MtlDesc desc = m_Mtl.Mtl;
    if (mtl)
    {
        mtl->GetValueDW("ColorRef", refColor);
        mtl->GetValueF("Fresnel", fresnel);
        mtl->GetValueF("outscale", outScale);
        model::io::DataBlock block(mtl);
        // The limit keeps a longer block from writing past desc. A block 16 bytes short fills the
        // front, and the last 16 bytes stay as in the current material.
        const uint32_t n = std::min(block.Length(), MtlDesc::kBytes);
        if (n)
            std::memcpy(static_cast<void*>(&desc), block.Data(), n);
        if (desc.dwOrder & MtlDesc::kLegacyBit)
            desc.dwOrder = kDefaultOrder;
    }
    // Stands between the model's reads and its writes: if the system refuses the node or throws,
    // the model's own fields are still the old ones.
    if (!m_Model.Load(node))
        return 0;

    // Goes through the setters so that the textures are loaded and the shader is registered, not
    // merely named.
    set_TextureFile(texture);
    set_ColorFile(colour);
    set_ShaderFile(shader);
    m_Model.m_dwTechnique = technique;
    m_bIsSmoke = smoke != 0;
    m_bUseGroundColor = ground != 0;
    if (mtl)
    {
        m_Mtl.m_dwRefColor = refColor;
        m_Mtl.m_fFresnelAmount = fresnel;
        m_Mtl.m_fOutColorScale = outScale;
        m_Mtl.Mtl = desc;
    }
    // The particles start black until a ground colour is handed in.
    if (m_bUseGroundColor)
        set_GroundColor(0);
    return 1;
}

// The system goes first and returns 0 for a null node, which is what protects the uses of node
// below.
int _ParticleModel::Save(XbcNodeWriter* node) const
{
    if (!m_Model.Save(node))
        return 0;
    node->SetValueS("TextureFile", TextureFile);
    node->SetValueS("ColorFile", ColorFile);
    // The folder is dropped: a record path "fx/smoke.fx" is saved as "smoke.fx", and Load passes
    // that bare name to RegisterFX.
    node->SetValueS("ShaderFile", FileNamePart(get_ShaderFile()));
    node->SetValueDW("Technique", m_Model.m_dwTechnique);
    node->SetValueData("IsSmoke", uint8_t(m_bIsSmoke ? 1 : 0));
    node->SetValueData("UseGroundColor", uint8_t(m_bUseGroundColor ? 1 : 0));
    XbcNodeWriter* mtl = node->GetNodeForce("Mtl");
    mtl->SetValueDW("ColorRef", m_Mtl.m_dwRefColor);
    mtl->SetValueF("Fresnel", m_Mtl.m_fFresnelAmount);
    mtl->SetValueF("outscale", m_Mtl.m_fOutColorScale);
    // The material follows as a raw block of kBytes in the child's data, the block that Load
    // copies back into desc.
    mtl->m_data.Seek(0, VFile_Base::end);
    mtl->m_data.Write(&m_Mtl.Mtl, MtlDesc::kBytes);
    return 1;
}

// Fills a new model, so a failed load discards that object and touches no existing one. A null
// device or node, a refused node and a std::exception all end in null, so callers have one result
// to test.
REF<_ParticleModel> _HlpLoadParticleModel(_Device* device, XbcNode* node)
{
    if (!device || !node)
        return nullptr;
    REF<_ParticleModel> model(K3_NEW _ParticleModel(device));
    if (!model)
        return nullptr;
    try
    {
        if (!model->Load(node))
            return nullptr;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    return model;
}
} // namespace k3d
