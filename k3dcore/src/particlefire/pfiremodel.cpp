// The fire model: the render-able around a particle fire, the fire's editor
// properties, and its entry in the table of model kinds ("KMS PFRE": a new
// model read from the file at every LoadModel, since every fire runs its
// own simulation).
#include <exception>

#include "../particle/propertyvars.h"
#include "k3dmodelkinds.h"
#include "k3dparticlefire.h"
#include "k3dresmgr.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// Connects a particle fire to the model loader, the renderer and the editor. The registration
// offers LoadFireKind to the table of kinds; it calls _HlpLoadPFireModel, which makes a model and
// lets its fire read the node. Drawing passes from DrawSubset to the fire's Render. The editor
// works on the fire's fields through closures, and those whose change affects the particle count,
// the buffers or the pre-run restart the fire with InitObjects.
constexpr uint32_t kModelKindFire = 0x45524650; // "PFRE"

REF<_RenderAble> LoadFireKind(_MgrVMObj& mgr, XbcFile* file, const char*, DWORD)
{
    REF<_PFireModel> model = _HlpLoadPFireModel(mgr.GetDevice(), file);
    return model ? REF<_RenderAble>(model.Detach()) : nullptr;
}

const ModelKindRegistration g_FireKind(kModelKindFire, {LoadFireKind, nullptr, 6});
} // namespace

_PFireModel::_PFireModel(_Device* device, VIUnknown* outer) : _MyRenderAble(outer), m_Fire(device, this)
{
    // Drawn with the translucent effects: priority 7, layer 3.
    m_Mtl.Mtl.dwOrder = 0x307;
    // Gives a model that is never loaded from a node a burning fire too. Load later replaces these
    // particles.
    m_Fire.InitObjects();
}

_PFireModel::~_PFireModel() = default;

int _PFireModel::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_PFireModel))
    {
        // The caller receives a reference of its own and has to release it.
        AddRef();
        *out = this;
        return 1;
    }
    return _MyRenderAble::QueryInterface(iid, out);
}

int _PFireModel::DrawSubset(_Device*, const K3Matrix4& world, _RenderArgument&)
{
    // Only the place is taken from the world matrix. Its rotation and scale have no effect, as
    // Render turns the quads to the camera.
    return m_Fire.Render(K3Vector3(world._41, world._42, world._43));
}

REF<_PFireModel> _HlpLoadPFireModel(_Device* device, XbcNode* node)
{
    if (!device || !node)
        return nullptr;
    REF<_PFireModel> model(K3_NEW _PFireModel(device));
    if (!model)
        return nullptr;
    try
    {
        // A node with another magic ends here, and the model made above is released with its
        // pointer.
        if (!model->m_Fire.Load(node))
            return nullptr;
    }
    catch (const std::exception&)
    {
        // A value stored with another type: not loaded.
        return nullptr;
    }
    return model;
}

ATL::CComPtr<IPropertyExtraction> _ParticleFire::CreatePropertyExtraction()
{
    using namespace particleprops;
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    set->Add(
        "DetailLevel", "细节参数(d)", [this] { return UnsignedText(m_dwLevel); },
        [this](const char* t)
        {
            m_dwLevel = ReadUnsigned(t);
            // The level changes the particle count, so the array and the buffers must be made
            // anew.
            InitObjects();
        },
        "这个值将在实际运行的时候调整", "Slider", "Min=0,Max=9");
    set->Add(
        "MaxCount", "总的粒子数", [this] { return VectorText(m_vCount); },
        [this](const char* t)
        {
            ReadVector(t, m_vCount);
            InitObjects();
        },
        "最终个数=x+y*d+z*d*d");
    // No restart: living particles stay where they are, and each takes the new emitter at its next
    // birth.
    set->Add(
        "Emitter", "发射器", [this] { return SignedText(m_nEmitter); },
        [this](const char* t) { std::sscanf(t, "%d", &m_nEmitter); }, nullptr, "Enum",
        "<Enum><List Text='线状' Value='0' /><List Text='环状' Value='1' /><List Text='球状' Value='2' "
        "/></Enum>");
    set->Add(
        "Is3DFire", "3D火", [this] { return BoolText(m_b3DFire != 0); },
        [this](const char* t) { m_b3DFire = ReadBool(t) ? 1 : 0; }, nullptr, "BoolBox");

    struct Number
    {
        const char* id;
        const char* name;
        float* field;
        const char* rule;
        // Set for values that running particles do not pick up: m_fMaxSize is written into the
        // quads, and m_fInitTime is read only by InitObjects. The others are read at each step or
        // birth and take effect by themselves.
        bool restart;
    };
    const Number numbers[] = {
        {"MaxOffset", "最大位移", &m_fOffset, nullptr, false},
        {"MinSpeed", "最小速度", &m_fMinSpeed, nullptr, false},
        {"AddSpeed", "随机速度", &m_fAddSpeed, nullptr, false},
        {"MinLife", "最小生命", &m_fMinLife, nullptr, false},
        {"AddLife", "随机生命", &m_fAddLife, nullptr, false},
        {"MaxSize", "最大尺寸", &m_fMaxSize, nullptr, true},
        {"BaseUpForce", "基本的升力", &m_fBaseUpForce, "DisableAlpha=1", false},
        {"UpForce", "随机升力", &m_fUpForce, "DisableAlpha=1", false},
        {"CentripetalForce", "向心力", &m_fCentripetal, "DisableAlpha=1", false},
        {"InitTime", "初始化时间", &m_fInitTime, "DisableAlpha=1", true},
    };
    for (const Number& n : numbers)
    {
        // The closures copy the pointer and the flag, because the table is local and gone when the
        // editor calls them.
        float* field = n.field;
        const bool restart = n.restart;
        set->Add(
            n.id, n.name, [field] { return FloatText(*field); },
            [this, field, restart](const char* t)
            {
                *field = ReadFloat(t);
                if (restart)
                    InitObjects();
            },
            nullptr, nullptr, n.rule);
    }
    // Needs no restart, since Render binds the current texture at every draw.
    set->Add(
        "TextureFile", "动画纹理", [this] { return m_strTextureFile; },
        [this](const char* t) { set_TextureFile(Text(t)); }, nullptr, "TextureFile",
        "Filter='Texture files|*.bmp;*.jpg;*.dds;*.tga;*.dib;*.png;*.tiff;*.jpeg;*.ppm;*.hdr|All "
        "files(*.*)|*.*||'");
    const struct
    {
        const char* id;
        const char* name;
        uint32_t* field;
    } counts[] = {{"AniXCount", "动画帧数", &m_dwXCount}, {"AniYCount", "动画个数", &m_dwYCount}};
    for (const auto& c : counts)
    {
        uint32_t* field = c.field;
        set->Add(
            c.id, c.name, [field] { return UnsignedText(*field); },
            [this, field](const char* t)
            {
                std::sscanf(t, "%u", field);
                // Both counts are part of the quads' texture coordinates, and m_dwYCount also
                // limits b3, so buffers and particles are renewed together.
                InitObjects();
            });
    }
    // Done collects the variables, so it has to follow the last Add.
    return Properties::Done(std::move(set));
}
} // namespace k3d
