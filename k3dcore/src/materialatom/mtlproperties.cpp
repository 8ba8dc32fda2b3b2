// The editor's property lists of the three material classes, and how each
// value is written to and read from text.
//
// A property set is made over one object and reaches its fields through
// pointers taken when it is made: the object must outlive the set. Setting
// a value only stores it; textures and the effect load at the owner's next
// Build.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "k3dmaterial.h"
#include "qfxhelper.h"

namespace k3d
{
namespace
{
// How a value travels as text.
enum class Form
{
    Integer,      // bits of a word, "%d"; decimal in, masked
    Flag,         // one bit in place, decimal; non-zero sets it
    InvertedFlag, // 1 while the bit is clear
    Unsigned,     // a whole word, "%u"
    Float,        // trailing zeros dropped
    Colour,       // one signed ARGB word
    AlphaRef,     // bits 24-31 of the reference word
    RefColour,    // bits 0-23 of the reference word
    ShaderFile,   // only the file name is kept
    TextureFile,  // kept as written
};

// Where the value lives: a word with the mask and shift of its bits, a
// colour, a float or a name.
struct Field
{
    // The form decides how target is cast and which of the other members count, so form and target
    // must agree: a Float form over a DWORD would reinterpret its bits.
    Form form;
    void* target;
    // Integer keeps the mask unshifted and applies it after moving the bits down. The two flag
    // forms keep it in place in the word and ignore shift. The other forms use neither.
    DWORD mask = 0;
    DWORD shift = 0;
};

// Text that does not start with a number gives 0, and whatever follows the digits is ignored:
// "12abc" gives 12.
int32_t Decimal(const char* text)
{
    return int32_t(std::strtol(text, nullptr, 10));
}

// strtoul accepts a minus sign and wraps, so "-1" gives 4294967295. A colour written as a signed
// word therefore still arrives with its bits intact.
DWORD UnsignedDecimal(const char* text)
{
    return DWORD(std::strtoul(text, nullptr, 10));
}

// A number past the float's range becomes an infinity of its sign rather
// than an undefined conversion.
float Real(const char* text)
{
    // The range is tested while the value is still a double: "1e39" fits a double, lies above
    // FLT_MAX and comes back as infinity. A NaN fails both tests and is cast as it is.
    const double v = std::strtod(text, nullptr);
    if (v > double(FLT_MAX))
        return HUGE_VALF;
    if (v < -double(FLT_MAX))
        return -HUGE_VALF;
    return float(v);
}

// A component times 255, truncated toward zero, as its byte.
DWORD ColourByte(float v)
{
    // Values outside 0 to 1 wrap instead of clamping: 1.5 gives 382.5, truncated to 382, whose low
    // byte is 126.
    const double t = std::trunc(double(v) * 255.0);
    // Written as a negated range test so that a NaN, which fails every comparison, also returns 0
    // and never reaches the integer conversion below.
    if (!(t > -2147483648.0 && t < 2147483648.0))
        return 0;
    return DWORD(int32_t(t)) & 0xFF;
}

// One row of a property list. It holds no value of its own: both directions work straight on the
// owner's field through m_field, so a change made elsewhere shows at the next GetValue.
class MtlVar final : public PropertyExtractionBase::VariableBase
{
public:
    MtlVar(const char* id, const char* group, const char* name, const char* describe, const char* editor,
           const char* rule, Field field)
        : VariableBase(0, id, group, name, describe, editor, rule), m_field(field)
    {
    }

    int GetValue(qfx_singlebyte::XString& value) override
    {
        switch (m_field.form)
        {
        case Form::Integer:
            // Shift first, then mask. With mask 0xF and shift 8, for example, the word 0x0503
            // reads as 5.
            value.Format("%d", int32_t((Word() >> m_field.shift) & m_field.mask));
            break;
        case Form::Flag:
            // The bit is printed in place, so a set flag with mask 8 reads "8", not "1". SetValue
            // takes any non-zero number as set, so the text still round-trips.
            value.Format("%u", unsigned(Word() & m_field.mask));
            break;
        case Form::InvertedFlag:
            value.Format("%d", (Word() & m_field.mask) ? 0 : 1);
            break;
        case Form::Unsigned:
            value.Format("%u", unsigned(Word()));
            break;
        case Form::Float:
        {
            char text[32];
            PropertyGridEditor::__ftoa(text, *static_cast<float*>(m_field.target));
            value = text;
            break;
        }
        case Form::Colour:
        {
            const D3DCOLORVALUE& c = *static_cast<D3DCOLORVALUE*>(m_field.target);
            // Alpha lands in the top byte, so a colour with alpha of one half or more prints as a
            // negative number: opaque red is 0xFFFF0000, written "-65536".
            const DWORD word =
                ColourByte(c.a) << 24 | ColourByte(c.r) << 16 | ColourByte(c.g) << 8 | ColourByte(c.b);
            value.Format("%d", int32_t(word));
            break;
        }
        case Form::AlphaRef:
            value.Format("%d", int32_t(Word() >> 24));
            break;
        case Form::RefColour:
            value.Format("%u", unsigned(Word() & 0xFFFFFF));
            break;
        case Form::ShaderFile:
        case Form::TextureFile:
            // Both name forms read alike; they differ only in what SetValue keeps.
            value = Name();
            break;
        }
        return 1;
    }

    int SetValue(const char* value) override
    {
        // Null is the one input refused with 0. Every other text returns 1, including a colour
        // text that holds no number and changes nothing.
        if (!value)
            return 0;
        // Only the forms whose target is a DWORD use this reference; the float, colour and name
        // cases make their own cast.
        DWORD& word = Word();
        switch (m_field.form)
        {
        case Form::Integer:
            // The old bits are cleared and the new number is masked before it is shifted, so an
            // oversized value cannot spill into its neighbours. With mask 0xF and shift 8, setting
            // "18" in 0x0503 stores 2 and gives 0x0203.
            word = (word & ~(m_field.mask << m_field.shift)) |
                   ((DWORD(Decimal(value)) & m_field.mask) << m_field.shift);
            break;
        case Form::Flag:
            word = Decimal(value) ? word | m_field.mask : word & ~m_field.mask;
            break;
        case Form::InvertedFlag:
            // The text states the opposite of the bit: the Alpha row shows 1 for blending on,
            // while the word stores kAlphaOffBit for blending off.
            word = Decimal(value) ? word & ~m_field.mask : word | m_field.mask;
            break;
        case Form::Unsigned:
            word = UnsignedDecimal(value);
            break;
        case Form::Float:
            *static_cast<float*>(m_field.target) = Real(value);
            break;
        case Form::Colour:
        {
            // A text that is no number leaves the colour as it was.
            char* end = nullptr;
            const long v = std::strtol(value, &end, 10);
            if (end == value)
                break;
            const DWORD c = DWORD(v);
            // The factor lies just above 1/255, so the truncation in ColourByte returns the same
            // byte: 128 becomes about 0.50196 and reads back as 128. A factor below 1/255 could
            // lose one at each round trip.
            constexpr float kByte = 0.003921569f;
            D3DCOLORVALUE& colour = *static_cast<D3DCOLORVALUE*>(m_field.target);
            colour.r = float((c >> 16) & 0xFF) * kByte;
            colour.g = float((c >> 8) & 0xFF) * kByte;
            colour.b = float(c & 0xFF) * kByte;
            colour.a = float(c >> 24) * kByte;
            break;
        }
        case Form::AlphaRef:
            // The shift pushes out all but the low eight bits, so 300 is stored as 44. The lower
            // 24 bits belong to the reference colour and are kept.
            word = (word & 0xFFFFFF) | (DWORD(Decimal(value)) << 24);
            break;
        case Form::RefColour:
            // The counterpart of AlphaRef: the top byte of the text's number is dropped and the
            // stored alpha reference stays.
            word = (word & 0xFF000000u) | (UnsignedDecimal(value) & 0xFFFFFF);
            break;
        case Form::ShaderFile:
            Name() = _qfxFileGetName(value);
            break;
        case Form::TextureFile:
            Name() = value;
            break;
        }
        return 1;
    }

private:
    DWORD& Word() { return *static_cast<DWORD*>(m_field.target); }
    qfx_singlebyte::XString& Name() { return *static_cast<qfx_singlebyte::XString*>(m_field.target); }

    Field m_field;
};

// ---- the lists ----

const char* const kLayers = "<Enum><List Text='屏幕' Value='0' /><List Text='雾气' Value='1' />"
                            "<List Text='刀光' Value='2' /><List Text='特效' Value='3' />"
                            "<List Text='人物' Value='4' /><List Text='植被' Value='5' />"
                            "<List Text='建筑' Value='6' /><List Text='影子' Value='7' />"
                            "<List Text='草皮' Value='8' /><List Text='地面' Value='9' />"
                            "<List Text='倒影' Value='10' /><List Text='近山' Value='11' />"
                            "<List Text='远山' Value='12' /><List Text='低层云' Value='13' />"
                            "<List Text='高层云' Value='14' /><List Text='天空' Value='15' /></Enum>";
// The values 0 to 2 go through Form::Integer into the face style bits: normal, facing the camera,
// and facing the camera while staying vertical.
const char* const kFaceStyles =
    "<Enum><List Text='正常' Value='0' /><List Text='空间中面向摄像机' Value='1' />"
    "<List Text='保持垂直方向面向摄像机' Value='2' /></Enum>";
// Tells the user that the layer names are only mnemonics and that the number 0-15 behind them is
// what counts, as a priority.
const char* const kLayerNote = "名称仅仅是一个助记符号，不代表真实物体，其本质是数字0-15，代表优限级";
const char* const kMaterialGroup = "材质参数";
const char* const kColourRule = "DisableAlpha=1";
const char* const kTextureGroup = "纹理";
const char* const kTextureRule = "Filter='Texture files|*.bmp;*.jpg;*.dds;*.tga;*.dib;*.png;*.tiff;*.jpeg;"
                                 "*.ppm;*.hdr|All files(*.*)|*.*||'";
// Property ids, not the node keys: the array of the same name in mtlnode.cpp holds "t0" and so on.
// Both sit in unnamed namespaces and do not clash.
const char* const kTextureKeys[MtlDesc::kTextureStages] = {"TextFile[0]", "TextFile[1]", "TextFile[2]",
                                                           "TextFile[3]", "TextFile[4]", "TextFile[5]",
                                                           "TextFile[6]", "TextFile[7]"};
const char* const kVSTextureKeys[MtlDesc::kVSTextureStages] = {"VSTextFile[0]", "VSTextFile[1]",
                                                               "VSTextFile[2]", "VSTextFile[3]"};
// Labels count from 1 while the ids count from 0. The vertex textures reuse the first of these
// labels.
const char* const kTextureLabels[MtlDesc::kTextureStages] = {"纹理1", "纹理2", "纹理3", "纹理4",
                                                             "纹理5", "纹理6", "纹理7", "纹理8"};

// The fourteen rows of the description, with the key an atom lists them
// under.
struct DescRow
{
    // The id when a description is listed on its own; atomKey, with its "Mtl." prefix, is the id
    // when the same row appears in an atom's list.
    const char* key;
    const char* atomKey;
    const char* group;
    const char* label;
    const char* describe;
    const char* editor;
    const char* rule;
    Form form;
    // The table is shared by all objects and cannot hold addresses, so a row names the member and
    // Target finds it in the description at hand.
    enum Where
    {
        Order,
        Switch,
        Diffuse,
        Ambient,
        Specular,
        Emissive,
        Power
    } where;
    DWORD mask;
    DWORD shift;
};

// The order here is the order in which the rows are registered. Colour and float rows leave mask
// and shift at 0 because their forms do not read them.
const DescRow kDescRows[] = {
    {"Layer", "Mtl.Layer", nullptr, "层次", kLayerNote, "Enum", kLayers, Form::Integer, DescRow::Order,
     MtlDesc::kLayerMask, MtlDesc::kLayerShift},
    {"Priority", "Mtl.Priority", nullptr, "优先级", nullptr, "Slider", "Min=0,Max=15", Form::Integer,
     DescRow::Order, MtlDesc::kPriorityMask, 0},
    {"Alpha", "Mtl.Alpha", nullptr, "半透明", nullptr, "BoolBox", nullptr, Form::InvertedFlag, DescRow::Order,
     MtlDesc::kAlphaOffBit, 0},
    {"AlphaTest", "Mtl.AlphaTest", nullptr, "半透明测试", nullptr, "BoolBox", nullptr, Form::Flag,
     DescRow::Switch, MtlDesc::kAlphaTestBit, 0},
    {"DoubleFace", "Mtl.DoubleFace", nullptr, "双面", nullptr, "BoolBox", nullptr, Form::Flag,
     DescRow::Switch, MtlDesc::kDoubleFaceBit, 0},
    {"UVSlerp", "Mtl.UVSlerp", nullptr, "纹理插值", nullptr, "BoolBox", nullptr, Form::Flag, DescRow::Switch,
     MtlDesc::kUVSlerpBit, 0},
    {"FaceStyle", "Mtl.FaceStyle", nullptr, "朝向", nullptr, "Enum", kFaceStyles, Form::Integer,
     DescRow::Switch, MtlDesc::kTriStateMask, MtlDesc::kFaceStyleShift},
    {"ZDisable", "Mtl.ZDisable", nullptr, "禁用Z测试", nullptr, "TriBool", nullptr, Form::Integer,
     DescRow::Switch, MtlDesc::kTriStateMask, MtlDesc::kZDisableShift},
    {"ZWrite", "Mtl.ZWrite", nullptr, "禁用Z写入", nullptr, "TriBool", nullptr, Form::Integer,
     DescRow::Switch, MtlDesc::kTriStateMask, MtlDesc::kZWriteShift},
    {"Diffuse", "Mtl.Diffuse", kMaterialGroup, "漫反射", nullptr, "Color", kColourRule, Form::Colour,
     DescRow::Diffuse, 0, 0},
    {"Ambient", "Mtl.Ambient", kMaterialGroup, "环境色", nullptr, "Color", kColourRule, Form::Colour,
     DescRow::Ambient, 0, 0},
    {"Specular", "Mtl.Specular", kMaterialGroup, "高光", nullptr, "Color", kColourRule, Form::Colour,
     DescRow::Specular, 0, 0},
    {"Emissive", "Mtl.Emissive", kMaterialGroup, "自发光", nullptr, "Color", kColourRule, Form::Colour,
     DescRow::Emissive, 0, 0},
    {"Power", "Mtl.Power", kMaterialGroup, "高光系数", nullptr, "FSlider", "Min=1,Max=200,Delta=1",
     Form::Float, DescRow::Power, 0, 0},
};
// Counted from 0: Layer, Priority, Alpha, AlphaTest. Inserting or moving a row before AlphaTest
// means changing this index too.
constexpr size_t kAlphaTestRow = 3; // an atom lists its reference values after it

void* Target(MtlDesc& desc, DescRow::Where where)
{
    switch (where)
    {
    case DescRow::Order:
        return &desc.dwOrder;
    case DescRow::Switch:
        return &desc.dwSwitch;
    case DescRow::Diffuse:
        return &desc.Diffuse;
    case DescRow::Ambient:
        return &desc.Ambient;
    case DescRow::Specular:
        return &desc.Specular;
    case DescRow::Emissive:
        return &desc.Emissive;
    // Power leaves the switch for the return below, which gives every path a result. A new Where
    // value without its own case would also get Power's address.
    case DescRow::Power:
        break;
    }
    return &desc.Power;
}

// Owns the variables it registers. All rows must be added before Done, which collects them and
// hands the set over.
class MtlProperties : public PropertyExtractionBase
{
public:
    explicit MtlProperties(void* object) : PropertyExtractionBase(object) {}
    int GetObjectSize() override { return sizeof(*this); }

    void Add(const char* id, const char* group, const char* name, const char* describe, const char* editor,
             const char* rule, Field field)
    {
        // Each variable has its own heap block, so the reference given to RegisterVariable stays
        // valid when the vector grows and moves its pointers.
        m_vars.push_back(std::make_unique<MtlVar>(id, group, name, describe, editor, rule, field));
        RegisterVariable(*m_vars.back());
    }
    void AddDesc(MtlDesc& desc, size_t row, bool underAtom)
    {
        const DescRow& r = kDescRows[row];
        Add(underAtom ? r.atomKey : r.key, r.group, r.label, r.describe, r.editor, r.rule,
            {r.form, Target(desc, r.where), r.mask, r.shift});
    }
    // The sixteen rows an atom starts with: the description's, and the
    // reference values after the alpha test.
    void AddAtomRows(_MtlAtom& atom)
    {
        for (size_t row = 0; row < std::size(kDescRows); ++row)
        {
            AddDesc(atom.Mtl, row, true);
            if (row == kAlphaTestRow)
            {
                // This row and the next split one word: 0x80FF0000 lists as alpha reference 128
                // and colour 16711680, and setting either leaves the other alone.
                Add("AlphaRef", nullptr, "半透明引用", nullptr, "Slider", "Min=0,Max=255",
                    {Form::AlphaRef, &atom.m_dwRefColor});
                Add("ColorRef", nullptr, "颜色引用", nullptr, "Color", kColourRule,
                    {Form::RefColour, &atom.m_dwRefColor});
            }
        }
    }
    void AddFresnel(_MtlAtom& atom)
    {
        Add("m_fFresnelAmount", kMaterialGroup, "菲涅尔系数", nullptr, "FSlider", "Min=1,Max=50,Delta=0.2",
            {Form::Float, &atom.m_fFresnelAmount});
    }
    // The variables collected; the caller's reference.
    static ATL::CComPtr<IPropertyExtraction> Done(std::unique_ptr<MtlProperties> made)
    {
        made->CollectProperties();
        ATL::CComPtr<IPropertyExtraction> set;
        // Attach takes the pointer without adding a reference, and release() ends the unique_ptr's
        // ownership, so the set passes to exactly one owner.
        set.Attach(made.release());
        return set;
    }

private:
    std::vector<std::unique_ptr<MtlVar>> m_vars;
};
} // namespace

ATL::CComPtr<IPropertyExtraction> MtlDesc::CreatePropertyExtraction()
{
    // A failed allocation of the set gives a null result. The rows are made with make_unique,
    // which throws instead, and then the unique_ptr frees the half-filled set.
    std::unique_ptr<MtlProperties> set(new (std::nothrow) MtlProperties(this));
    if (!set)
        return nullptr;
    for (size_t row = 0; row < std::size(kDescRows); ++row)
        set->AddDesc(*this, row, false);
    return MtlProperties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _MtlAtom::CreatePropertyExtraction()
{
    std::unique_ptr<MtlProperties> set(new (std::nothrow) MtlProperties(this));
    if (!set)
        return nullptr;
    set->AddAtomRows(*this);
    set->AddFresnel(*this);
    // A plain atom lists its shader as a number; a shared atom lists the file name in its place.
    set->Add("m_uShader", nullptr, "Shader", nullptr, nullptr, nullptr, {Form::Unsigned, &m_uShader});
    set->Add("m_uTechnique", nullptr, "Technique", nullptr, nullptr, nullptr,
             {Form::Unsigned, &m_uTechnique});
    return MtlProperties::Done(std::move(set));
}

ATL::CComPtr<IPropertyExtraction> _SharedMtlAtom::CreatePropertyExtraction()
{
    std::unique_ptr<MtlProperties> set(new (std::nothrow) MtlProperties(this));
    if (!set)
        return nullptr;
    const char* const scheme = "绘制方案";
    set->Add("ShaderFile", scheme, "Shader", nullptr, "ShaderFile",
             "Filter='Shader files|*.fx|All files(*.*)|*.*||'", {Form::ShaderFile, &ShaderFile});
    set->Add("m_uTechnique", scheme, "Technique", nullptr, nullptr, nullptr, {Form::Unsigned, &m_uTechnique});
    // The shared atom is passed as an _MtlAtom, so both classes show the same sixteen rows under
    // the same ids.
    set->AddAtomRows(*this);
    set->AddFresnel(*this);
    set->Add("m_fOutColorScale", kMaterialGroup, "放大输出颜色", nullptr, nullptr, nullptr,
             {Form::Float, &m_fOutColorScale});
    set->Add("Mtl.dwTextureStage", kTextureGroup, "纹理层数", nullptr, "Slider", "Min=0,Max=8",
             {Form::Unsigned, &Mtl.dwTextureStage});
    // Every stage gets a row, whatever dwTextureStage currently says, so names can be entered
    // before the count is raised.
    for (uint32_t i = 0; i < MtlDesc::kTextureStages; ++i)
        set->Add(kTextureKeys[i], kTextureGroup, kTextureLabels[i], nullptr, "TextureFile", kTextureRule,
                 {Form::TextureFile, &TextFile[i]});
    set->Add("Mtl.dwVSTextureStage", kTextureGroup, "顶点纹理层数", nullptr, "Slider", "Min=0,Max=4",
             {Form::Unsigned, &Mtl.dwVSTextureStage});
    // These rows carry the same group and labels as the ordinary textures; only the id tells
    // "VSTextFile[0]" from "TextFile[0]".
    for (uint32_t i = 0; i < MtlDesc::kVSTextureStages; ++i)
        set->Add(kVSTextureKeys[i], kTextureGroup, kTextureLabels[i], nullptr, "TextureFile", kTextureRule,
                 {Form::TextureFile, &VSTextFile[i]});
    return MtlProperties::Done(std::move(set));
}
} // namespace k3d
