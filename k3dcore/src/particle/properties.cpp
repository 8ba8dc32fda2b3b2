// The editor property sets of the particle classes: the particle
// description, the four emitters, the location controllers, the system,
// the model and the editor controllers. Angles are radians in memory and
// degrees in the editor. A change that affects timing restarts the system
// (InitObjects); a change of an emitter's placed field places it again
// with its stored matrix.
#include <cstring>

#include "k3dparticlemodel.h"
#include "k3dshadermgr.h"
#include "propertyvars.h"

namespace k3d
{
namespace particleprops
{
// Accepts the two spellings of each word and otherwise takes a decimal number, where non-zero is
// true. So "1" is true, while "TRUE" and an empty text hold no digits, parse as 0 and are false.
bool ReadBool(const char* text)
{
    if (std::strcmp(text, "true") == 0 || std::strcmp(text, "True") == 0)
        return true;
    if (std::strcmp(text, "false") == 0 || std::strcmp(text, "False") == 0)
        return false;
    return std::strtol(text, nullptr, 10) != 0;
}
} // namespace particleprops

namespace
{
using namespace particleprops;

// Entries over plain fields.
void AddFloat(Properties& set, const char* id, const char* name, float& v, std::function<void()> changed = {})
{
    // Both lambdas refer to the field itself and not to a copy, so the object that holds the field
    // must outlive the property set. The same goes for the helpers below.
    set.Add(
        id, name, [&v] { return FloatText(v); },
        [&v, changed](const char* t)
        {
            // The field is stored before the callback runs, because callbacks such as InitObjects
            // have to see the new value. An empty std::function must not be called, hence the
            // test.
            v = ReadFloat(t);
            if (changed)
                changed();
        });
}
// A stored 3.14159 is shown as 180, and an entered 90 is stored as about 1.5708. There is no
// callback, so an edit changes the field and nothing more.
void AddDegrees(Properties& set, const char* id, const char* name, float& v)
{
    set.Add(
        id, name, [&v] { return FloatText(v * kToDegrees); },
        [&v](const char* t) { v = ReadFloat(t) * kToRadians; });
}
// Serves vectors of different sizes; VectorText and ReadVector are chosen by the type V. A
// read-only entry still gets a setter, and it is the readOnly flag handed to Add that marks it.
template <class V>
void AddVector(Properties& set, const char* id, const char* name, V& v, std::function<void()> changed = {},
               const char* describe = nullptr, int readOnly = 0)
{
    set.Add(
        id, name, [&v] { return VectorText(v); },
        [&v, changed](const char* t)
        {
            ReadVector(t, v);
            if (changed)
                changed();
        },
        describe, nullptr, nullptr, readOnly);
}
// The editor argument names the input control and rule holds its list or limits. The setter does
// not compare the value with them, so "Min=0,Max=9" is a matter for the control alone.
void AddUnsigned(Properties& set, const char* id, const char* name, uint32_t& v,
                 std::function<void()> changed = {}, const char* describe = nullptr,
                 const char* editor = nullptr, const char* rule = nullptr)
{
    set.Add(
        id, name, [&v] { return UnsignedText(v); },
        [&v, changed](const char* t)
        {
            v = ReadUnsigned(t);
            if (changed)
                changed();
        },
        describe, editor, rule);
}

// The emitter's fields of the given ids, in its order.
void AddEmitInfo(Properties& set, _ParticleEmitInfo& ei)
{
    // These ids belong to the editor and are separate from the keys of the particle file: the
    // start angle is "Editor_nAngle" here and "ei.fAngle" there. No entry passes a callback, so an
    // edit does not restart the system.
    AddFloat(set, "fLife", "生命周期", ei.fLife);
    AddFloat(set, "fLifeAdd", "随机生命周期", ei.fLifeAdd);
    AddDegrees(set, "Editor_nAngle", "起始角度", ei.fAngle);
    AddDegrees(set, "Editor_nAngleAdd", "随机起始角度", ei.fAngleAdd);
    AddDegrees(set, "Editor_nAngleSpeed", "角速度", ei.fAngleSpeed);
    AddDegrees(set, "Editor_nAngleSpeedAdd", "随机角速度", ei.fAngleSpeedAdd);
    AddDegrees(set, "Editor_nAngleAcc", "角加速度", ei.fAngleAcc);
    AddDegrees(set, "Editor_nAngleAccAdd", "随机角加速度", ei.fAngleAccAdd);
    AddVector(set, "vSize", "起始尺寸", ei.vSize);
    AddVector(set, "vSizeAdd", "随机起始尺寸", ei.vSizeAdd);
    AddFloat(set, "fSizeScale", "随机缩放起始尺寸", ei.fSizeScale);
    AddVector(set, "vSizeEnd", "终结尺寸", ei.vSizeEnd);
    AddVector(set, "vSizeEndAdd", "随机终结尺寸", ei.vSizeEndAdd);
    AddFloat(set, "fSizeEndScale", "随机缩放终结尺寸", ei.fSizeEndScale);
    AddVector(set, "vEstimateSize", "估计尺寸", ei.vEstimateSize, {}, "用于粗略剪裁");
}

// The description has its set built here from outside, and both the system and the model use it,
// so an edit made through either lands in the same structure.
ATL::CComPtr<IPropertyExtraction> EmitInfoSet(_ParticleEmitInfo& ei)
{
    auto set = Properties::Make(&ei);
    if (!set)
        return nullptr;
    AddEmitInfo(*set, ei);
    // The move gives the set away; it must not be used after this call.
    return Properties::Done(std::move(set));
}

// A system may have no emitter or no location controller. The child's set is then an empty pointer
// instead of a call through null.
template <class T> ATL::CComPtr<IPropertyExtraction> Nested(T* object)
{
    return object ? object->CreatePropertyExtraction() : ATL::CComPtr<IPropertyExtraction>();
}

// Each Value is the decimal text that the ring's getter produces for eUprightAxis and its setter
// parses back.
const char* const kRingAxes = "<Enum><List Text='垂直X轴' Value='0' /><List Text='垂直Y轴' Value='1' />"
                              "<List Text='垂直Z轴' Value='2' /></Enum>";
// The values are emitter ids in lower-case hex without a prefix, the form that "%I64x" prints and
// strtoull reads with base 16. That format does not pad, which works out here because each id has
// sixteen digits and none starts with a zero.
const char* const kEmitterTypes = "<Enum><List Text='点发射器' Value='939bcf2a47d0e951' />"
                                  "<List Text='球发射器' Value='d8a5ff8e47d0e962' />"
                                  "<List Text='盒子发射器' Value='6b64273647d89866' />"
                                  "<List Text='圆环发射器' Value='2e5eb8eb47d89a1e' /></Enum>";
// The same numbers steer get_BoundBoxType, and 0 is the type for which _Particle::Load hands the
// world matrix to a new emitter, so they cannot be renumbered here alone.
const char* const kMatrixTypes = "<Enum><List Text='世界坐标' Value='0' /><List Text='模型坐标' Value='1' />"
                                 "<List Text='屏幕相对坐标' Value='2' /></Enum>";
const char* const kTextureRule = "Filter='Texture files|*.bmp;*.jpg;*.dds;*.tga;*.dib;*.png;*.tiff;*.jpeg;"
                                 "*.ppm;*.hdr|All files(*.*)|*.*||'";
const char* const kModelFilter =
    "Filter='Model files|*.k3s;*.k3f|Frame Model files|*.k3f|Skin files|*.k3s|All files(*.*)|*.*||'";
const char* const kSkeletonFilter = "Filter='Skeleton files|*.k3ske|All files(*.*)|*.*||'";
const char* const kActionFilter = "Filter='Action files|*.k3act|All files(*.*)|*.*||'";
const char* const kFrameFilter = "Filter='Frame Model files|*.k3f|All files(*.*)|*.*||'";
// One id for each slot of AddActionFiles; the loop bound there and this array have to grow
// together.
const char* const kActionIds[3] = {"ActionFile[0]", "ActionFile[1]", "ActionFile[2]"};

// The pursue entries; with a target the pursued point is not listed.
void AddPursue(Properties& set, _ParticlePursueLocationCtrl& c, bool withPoint)
{
    AddFloat(set, "m_fAcceleration", "加速度", c.m_fAcceleration);
    AddFloat(set, "m_fDamp", "阻尼", c.m_fDamp);
    AddFloat(set, "m_fMaxSpeed", "最大速度", c.m_fMaxSpeed);
    if (withPoint)
        AddVector(set, "m_vPursue", "追踪点", c.m_vPursue);
    // Position and speed are the current state of the pursuit and not settings, so the last
    // argument marks both as read-only.
    AddVector(set, "m_vPosition", "当前位置", c.m_vPosition, {}, nullptr, 1);
    AddVector(set, "m_vSpeed", "当前速度", c.m_vSpeed, {}, nullptr, 1);
}

// The editor controllers' file entries: the getter and setter of a name.
void AddFile(Properties& set, const char* id, const char* name, const char* rule, std::function<Text()> get,
             std::function<void(const Text&)> put)
{
    // Takes a getter and a setter instead of a field reference, so that a new name runs the
    // controller's own setter and does not merely overwrite a string.
    set.Add(
        id, name, std::move(get), [put](const char* t) { put(Text(t)); }, nullptr, "FileName", rule);
}

// Pos and PosAdd of the point, the sphere and the ring.
template <class Emitter> void AddPlace(Properties& set, Emitter& e, const std::function<void()>& place)
{
    // Both entries place the emitter again after an edit. The box does not use this helper,
    // because it lists vPosAdd as its size.
    AddVector(set, "vPos", "位置调整", e.vPos, place);
    AddVector(set, "vPosAdd", "随机位置", e.vPosAdd, place);
}

// The point's and the box's four speed vectors.
void AddSpeedVectors(Properties& set, _ParticlePointEmitter& e, const std::function<void()>& place)
{
    // Takes a point emitter, and the box passes itself as well, so the box must stay derived from
    // the point.
    AddVector(set, "vSpeed", "速度", e.vSpeed, place);
    AddVector(set, "vSpeedAdd", "随机速度", e.vSpeedAdd, place);
    AddVector(set, "vSpeedAcc", "加速度", e.vSpeedAcc, place);
    AddVector(set, "vSpeedAccAdd", "随机加速度", e.vSpeedAccAdd, place);
}

// The sphere's and the ring's radius, scalar speeds and gravity.
template <class Emitter> void AddRadialSpeeds(Properties& set, Emitter& e)
{
    // No entry here gets the place callback, so an edit of the radius, a speed or the gravity
    // leaves SetMatrix uncalled.
    AddFloat(set, "m_fRadius", "半径", e.m_fRadius);
    AddFloat(set, "m_fSpeed", "速度", e.m_fSpeed);
    AddFloat(set, "m_fSpeedAdd", "随机速度", e.m_fSpeedAdd);
    AddFloat(set, "m_fSpeedAcc", "加速度", e.m_fSpeedAcc);
    AddFloat(set, "m_fSpeedAccAdd", "随机加速度", e.m_fSpeedAccAdd);
    AddVector(set, "m_vGravity", "重力", e.m_vGravity);
    AddFloat(set, "m_fGravityAdd", "随机重力", e.m_fGravityAdd);
}

// The vertex and mesh editor controllers' model and skeleton files.
template <class Ctrl> void AddSkinFiles(Properties& set, Ctrl& c)
{
    // Works for a controller type that has m_strModelFile and the file setters under these names.
    // The model name is read straight from the member, the skeleton name through its getter.
    AddFile(
        set, "ModelFile", "模型文件", kModelFilter, [&c] { return c.m_strModelFile; },
        [&c](const Text& t) { c.set_ModelFile(t); });
    AddFile(
        set, "SkeletonFile", "骨架文件", kSkeletonFilter, [&c] { return c.get_SkeletonFile(); },
        [&c](const Text& t) { c.set_SkeletonFile(t); });
}

// The three action slots of the vertex, mesh and skeleton editor controllers.
template <class Ctrl> void AddActionFiles(Properties& set, Ctrl& c)
{
    // The slot is captured by value because the lambdas run long after the loop has ended; a
    // reference would point to a variable that no longer exists.
    for (unsigned slot = 0; slot < 3; ++slot)
        AddFile(
            set, kActionIds[slot], "动作文件", kActionFilter, [&c, slot] { return c.get_ActionFile(slot); },
            [&c, slot](const Text& t) { c.set_ActionFile(slot, t); });
}
} // namespace

// ---- the description and the system ----

ATL::CComPtr<IPropertyExtraction> _Particle::CreatePropertyExtraction()
{
    // Builds no entries of its own, just three children. Each child has one lambda for the
    // object's address and one that builds its set.
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    set->AddChild(
        "m_EmitInfo", "公用发射信息", [this] { return static_cast<const void*>(&m_EmitInfo); },
        [this] { return EmitInfoSet(m_EmitInfo); });
    // The pointer is looked up when the lambda runs and not now, so the child follows an emitter
    // that was replaced in the meantime.
    set->AddChild(
        "m_pEmitter", "发射器", [this] { return static_cast<const void*>(m_pEmitter.get()); },
        [this] { return Nested(m_pEmitter.get()); });
    set->AddChild(
        "LocationCtrl", "位置控制器", [this] { return static_cast<const void*>(LocationCtrl.get()); },
        [this] { return Nested(LocationCtrl.get()); });
    return Properties::Done(std::move(set));
}

// ---- emitters ----

ATL::CComPtr<IPropertyExtraction> _ParticlePointEmitter::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // Each entry keeps its own copy of this callback, so the local may go out of scope. The copies
    // hold this, so the emitter has to outlive the set.
    auto place = [this] { SetMatrix(m_Matrix); };
    AddPlace(*set, *this, place);
    AddSpeedVectors(*set, *this, place);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _ParticleBoxEmitter::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    auto place = [this] { SetMatrix(m_Matrix); };
    // The box keeps its size in vPosAdd, the field that the point lists as its random position.
    // Its vPos is not offered at all.
    AddVector(*set, "vBoxSize", "盒子尺寸", vPosAdd, place);
    AddSpeedVectors(*set, *this, place);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _ParticleSphereEmitter::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // Just the two position entries get this callback; the radial ones below do without it.
    auto place = [this] { SetMatrix(m_Matrix); };
    AddPlace(*set, *this, place);
    AddRadialSpeeds(*set, *this);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _ParticleRingEmitter::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    auto place = [this] { SetMatrix(m_Matrix); };
    set->Add(
        "eUprightAxis", "朝向", [this] { return SignedText(int32_t(eUprightAxis)); },
        [this, place](const char* t)
        {
            // The axis is assigned before place runs, so that SetMatrix works with the new one.
            eUprightAxis = uint32_t(std::strtol(t, nullptr, 10));
            place();
        },
        nullptr, "Enum", kRingAxes);
    set->Add(
        "m_bDisplaceAngle", "替换角度", [this] { return SignedText(m_bDisplaceAngle); },
        [this](const char* t) { m_bDisplaceAngle = int32_t(std::strtol(t, nullptr, 10)); }, nullptr,
        "BoolBox");
    AddPlace(*set, *this, place);
    AddRadialSpeeds(*set, *this);
    // Both limits of the arc are typed in degrees: an entered 360 is stored as about 6.2832.
    AddDegrees(*set, "Editor_StartAngle", "起始角度", m_fStartAngle);
    AddDegrees(*set, "Editor_EndAngle", "结束角度", m_fEndAngle);
    return Properties::Done(std::move(set));
}

// ---- location controllers ----

ATL::CComPtr<IPropertyExtraction> _ParticleCustomLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // Here the position is an ordinary setting that the user can type in; in the pursue
    // controllers the entry with the same id is read-only.
    AddVector(*set, "m_vPosition", "当前位置", m_vPosition);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _ParticleVertexLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // Plain indices without a callback: the numbers are stored as typed, and nothing here compares
    // them with a mesh.
    AddUnsigned(*set, "m_nPart", "部件", m_nPart);
    AddUnsigned(*set, "m_nVertex", "顶点", m_nVertex);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _ParticleMeshLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    AddUnsigned(*set, "m_nPart", "部件", m_nPart);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _ParticleSkeletonLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    AddUnsigned(*set, "m_nBone", "骨骼", m_nBone);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _ParticlePursueLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    AddPursue(*set, *this, true);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _ParticlePursueLocationCtrlEx::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // False drops m_vPursue from the list; the motion settings and the two read-only entries stay
    // the same as for the plain pursue controller.
    AddPursue(*set, *this, false);
    return Properties::Done(std::move(set));
}

// ---- the model ----

ATL::CComPtr<IPropertyExtraction> _ParticleModel::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // The lambdas below capture p by reference, which binds them to m_Model itself and not to this
    // local name. They stay valid for as long as the model lives.
    _Particle& p = m_Model;
    // Given to the entries for frame counts, detail, interval, particle count and start time.
    // Without it an edit would change the field while the running system carried on from its old
    // start.
    auto restart = [&p] { p.InitObjects(); };
    set->AddChild(
        "m_Mtl", "基本材质信息", [this] { return static_cast<const void*>(&m_Mtl); },
        [this] { return m_Mtl.CreatePropertyExtraction(); });
    set->AddChild(
        "EmitInfo", "公用发射信息", [&p] { return static_cast<const void*>(&p.m_EmitInfo); },
        [&p] { return EmitInfoSet(p.m_EmitInfo); });
    // Written out in full because AddFloat takes no description text. By that text a life below
    // zero means that the emitter stays active for ever. It restarts the system like the entries
    // that use restart.
    set->Add(
        "EmitterLife", "发射器生存时间", [&p] { return FloatText(p.m_fEmitterLife); },
        [&p](const char* t)
        {
            p.m_fEmitterLife = ReadFloat(t);
            p.InitObjects();
        },
        "小于零表示永远有效");
    // The text has to equal a Value in kEmitterTypes for the list to find its row; without an
    // emitter it is "0", which matches none. Choosing a type builds a new emitter, so the
    // parameters typed in for the old one are gone.
    set->Add(
        "EmitId", "发射器类型",
        [&p]
        {
            Text t;
            t.Format("%I64x", p.m_pEmitter ? p.m_pEmitter->get_EmitId() : uint64_t(0));
            return t;
        },
        [this](const char* t) { set_EmitId(std::strtoull(t, nullptr, 16)); }, nullptr, "Enum", kEmitterTypes);
    // Resolved at the time of the call, so after a change of EmitId this child shows the entries
    // of the new emitter.
    set->AddChild(
        "Emitter", "发射器参数", [&p] { return static_cast<const void*>(p.m_pEmitter.get()); },
        [&p] { return Nested(p.m_pEmitter.get()); });
    // The controller is offered for viewing and setting in the editor. Save writes no key for it,
    // so changes made here do not reach the particle file.
    set->AddChild(
        "Location", "位置控制器", [&p] { return static_cast<const void*>(p.LocationCtrl.get()); },
        [&p] { return Nested(p.LocationCtrl.get()); }, "仅仅为了在编辑器里方便查看和设置");
    // The getter asks the shader manager for the path it recorded, so the text shown after an edit
    // may differ from the one typed in, and it is empty when there is no manager.
    set->Add(
        "ShaderFile", "Shader文件", [this] { return get_ShaderFile(); },
        [this](const char* t) { set_ShaderFile(Text(t)); },
        "精髓在这里。建议美术学会修改Shader文件，无限可能的效果", "ShaderFile",
        "Filter='HLSL files|*.fx|All files(*.*)|*.*||'");
    AddUnsigned(*set, "Technique", "Technique", p.m_dwTechnique);
    // Uses the setter so that the texture is loaded along with the name; writing the field alone
    // would leave the old picture on the particles.
    set->Add(
        "TextureFile", "动画纹理", [this] { return TextureFile; },
        [this](const char* t) { set_TextureFile(Text(t)); }, nullptr, "TextureFile", kTextureRule);
    AddUnsigned(*set, "AniXCount", "动画帧数", p.m_dwAniXCount, restart);
    AddUnsigned(*set, "AniYCount", "动画个数", p.m_dwAniYCount, restart);
    set->Add(
        "ColorFile", "颜色纹理", [this] { return ColorFile; },
        [this](const char* t) { set_ColorFile(Text(t)); }, nullptr, "TextureFile", kTextureRule);
    // This is the d in the formula given with MaxCount below. At 0 just the x part counts, and
    // each step up adds more of y and z.
    AddUnsigned(*set, "DetailLevel", "细节参数(d)", p.m_dwDetailLevel, restart,
                "这个值将在实际运行的时候调整", "Slider", "Min=0,Max=9");
    AddVector(*set, "Interval", "时间间隔", p.m_vInterval, restart);
    // By the formula in the description, (100, 20, 5) at detail level 3 gives 100 + 20*3 + 5*9 =
    // 205 particles.
    AddVector(*set, "MaxCount", "总的粒子数", p.m_vMaxCount, restart, "最终个数=x+y*d+z*d*d");
    // Has no restart callback. get_BoundBoxType reads the field at each call, so it follows the
    // edit at once.
    AddUnsigned(*set, "MatrixType", "矩阵类型", p.m_dwMatrixType, {}, nullptr, "Enum", kMatrixTypes);
    AddFloat(*set, "InitTime", "初始化时间", p.m_fInitTime, restart);
    set->Add(
        "m_bIsSmoke", "是否是烟雾类粒子", [this] { return BoolText(m_bIsSmoke); },
        [this](const char* t) { m_bIsSmoke = ReadBool(t); }, nullptr, "BoolBox");
    set->Add(
        "m_bUseGroundColor", "是否取地面颜色", [this] { return BoolText(m_bUseGroundColor); },
        [this](const char* t) { m_bUseGroundColor = ReadBool(t); }, nullptr, "BoolBox");
    // Goes through set_GroundColor, so a test colour reaches the particles only while
    // m_bUseGroundColor is on.
    set->Add(
        "GroundColor", "地面颜色测试", [this] { return UnsignedText(GroundColor); },
        [this](const char* t) { set_GroundColor(D3DCOLOR(ReadUnsigned(t))); }, nullptr, "Color",
        "DisableAlpha=1");
    // The field is an integer, so the parsed text is brought to 1 or 0. While it is 1, Save also
    // appends the live particles and the clock to the file.
    set->Add(
        "m_Model.m_bSaveVertex", "是否存档数据", [&p] { return SignedText(p.m_bSaveVertex); },
        [&p](const char* t) { p.m_bSaveVertex = ReadBool(t) ? 1 : 0; }, nullptr, "BoolBox");
    return Properties::Done(std::move(set));
}

// ---- editor controllers ----

ATL::CComPtr<IPropertyExtraction> _EditorVertexLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // The file entries come in addition to the part and vertex numbers, which have the same ids as
    // in the plain vertex controller.
    AddSkinFiles(*set, *this);
    AddActionFiles(*set, *this);
    AddUnsigned(*set, "m_nPart", "部件", m_nPart);
    AddUnsigned(*set, "m_nVertex", "顶点", m_nVertex);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _EditorMeshLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // Same files and action slots as the vertex variant, but with a part number alone, as no
    // single vertex is followed.
    AddSkinFiles(*set, *this);
    AddActionFiles(*set, *this);
    AddUnsigned(*set, "m_nPart", "部件", m_nPart);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _EditorSkeletonLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // For this controller m_strModelFile names a skeleton file. The entry therefore keeps the id
    // "ModelFile" but carries the skeleton caption and filter, and AddSkinFiles would not fit.
    AddFile(
        *set, "ModelFile", "骨架文件", kSkeletonFilter, [this] { return m_strModelFile; },
        [this](const Text& t) { set_ModelFile(t); });
    AddActionFiles(*set, *this);
    AddUnsigned(*set, "m_nBone", "骨骼", m_nBone);
    return Properties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _EditorTrackLocationCtrl::CreatePropertyExtraction()
{
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    // The filter offers frame models (*.k3f) first and leaves out skin files, unlike kModelFilter.
    // This controller has no action slots and no index to choose.
    AddFile(
        *set, "ModelFile", "模型文件", kFrameFilter, [this] { return m_strModelFile; },
        [this](const Text& t) { set_ModelFile(t); });
    return Properties::Done(std::move(set));
}
} // namespace k3d
