// The editor's property lists of the description, the atom and the shared
// atom: every key in its group and order with its label, editor and rule,
// and each value form read and written as text.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "k3dmaterial.h"

namespace
{
using Var = PropertyExtractionBase::VariableBase;

// One expected property. A null editor or rule stands for a property that has none.
struct Row
{
    std::string key, group, label;
    const char* editor;
    const char* rule;
};

// Compared character by character with what GetRule returns, spacing included. The values 0 to 15
// cover the four bits of the layer.
const char* const kLayers = "<Enum><List Text='屏幕' Value='0' /><List Text='雾气' Value='1' /><List "
                            "Text='刀光' Value='2' /><List Text='特效' Value='3' /><List Text='人物' "
                            "Value='4' /><List Text='植被' Value='5' /><List Text='建筑' Value='6' /><List "
                            "Text='影子' Value='7' /><List Text='草皮' Value='8' /><List Text='地面' "
                            "Value='9' /><List Text='倒影' Value='10' /><List Text='近山' Value='11' "
                            "/><List Text='远山' Value='12' /><List Text='低层云' Value='13' /><List "
                            "Text='高层云' Value='14' /><List Text='天空' Value='15' /></Enum>";
const char* const kFaces = "<Enum><List Text='正常' Value='0' /><List Text='空间中面向摄像机' Value='1' "
                           "/><List Text='保持垂直方向面向摄像机' Value='2' /></Enum>";
const char* const kTextures =
    "Filter='Texture files|*.bmp;*.jpg;*.dds;*.tga;*.dib;*.png;*.tiff;*.jpeg;*.ppm;*."
    "hdr|All files(*.*)|*.*||'";

// The description's fourteen rows under the prefix an atom gives them.
std::vector<Row> DescRows(const std::string& p)
{
    // Row order counts: ExpectList compares each group in this order, and AtomRows inserts by
    // position. The nine rows without a group and the five in the other are checked as separate
    // lists.
    return {
        {p + "Layer", "", "层次", "Enum", kLayers},
        {p + "Priority", "", "优先级", "Slider", "Min=0,Max=15"},
        {p + "Alpha", "", "半透明", "BoolBox", nullptr},
        {p + "AlphaTest", "", "半透明测试", "BoolBox", nullptr},
        {p + "DoubleFace", "", "双面", "BoolBox", nullptr},
        {p + "UVSlerp", "", "纹理插值", "BoolBox", nullptr},
        {p + "FaceStyle", "", "朝向", "Enum", kFaces},
        {p + "ZDisable", "", "禁用Z测试", "TriBool", nullptr},
        {p + "ZWrite", "", "禁用Z写入", "TriBool", nullptr},
        {p + "Diffuse", "材质参数", "漫反射", "Color", "DisableAlpha=1"},
        {p + "Ambient", "材质参数", "环境色", "Color", "DisableAlpha=1"},
        {p + "Specular", "材质参数", "高光", "Color", "DisableAlpha=1"},
        {p + "Emissive", "材质参数", "自发光", "Color", "DisableAlpha=1"},
        {p + "Power", "材质参数", "高光系数", "FSlider", "Min=1,Max=200,Delta=1"},
    };
}

// An atom's sixteen: the description's with the reference values after
// the alpha test.
std::vector<Row> AtomRows()
{
    std::vector<Row> rows = DescRows("Mtl.");
    // begin() + 4 is the place before DoubleFace, after Layer, Priority, Alpha and AlphaTest; a
    // row added ahead of it moves the place. The two new keys carry no "Mtl." prefix, as both are
    // parts of the atom's own m_dwRefColor.
    rows.insert(rows.begin() + 4, {{"AlphaRef", "", "半透明引用", "Slider", "Min=0,Max=255"},
                                   {"ColorRef", "", "颜色引用", "Color", "DisableAlpha=1"}});
    return rows;
}

// Shared by both atom lists. The Min of 1 is a hint for the editor, not a check on writing: the
// table of values below stores 0.25 through this property.
const Row kFresnel{"m_fFresnelAmount", "材质参数", "菲涅尔系数", "FSlider", "Min=1,Max=50,Delta=0.2"};

std::vector<Row> MtlAtomList()
{
    std::vector<Row> rows = AtomRows();
    rows.push_back(kFresnel);
    rows.push_back({"m_uShader", "", "Shader", nullptr, nullptr});
    rows.push_back({"m_uTechnique", "", "Technique", nullptr, nullptr});
    return rows;
}

std::vector<Row> SharedAtomList()
{
    // The technique stands near the top in a group of its own with the shader file, not at the end
    // as in MtlAtomList, and m_uShader is left out. The rows add up as 2 + 16 + 1 + 1 + 1 + 8 + 1
    // + 4 = 34.
    std::vector<Row> rows = {
        {"ShaderFile", "绘制方案", "Shader", "ShaderFile", "Filter='Shader files|*.fx|All files(*.*)|*.*||'"},
        {"m_uTechnique", "绘制方案", "Technique", nullptr, nullptr},
    };
    for (const Row& r : AtomRows())
        rows.push_back(r);
    rows.push_back(kFresnel);
    rows.push_back({"m_fOutColorScale", "材质参数", "放大输出颜色", nullptr, nullptr});
    rows.push_back({"Mtl.dwTextureStage", "纹理", "纹理层数", "Slider", "Min=0,Max=8"});
    // Keys count from 0, labels from 1: TextFile[0] is shown as 纹理1.
    for (int i = 0; i < 8; ++i)
        rows.push_back({"TextFile[" + std::to_string(i) + "]", "纹理", "纹理" + std::to_string(i + 1),
                        "TextureFile", kTextures});
    rows.push_back({"Mtl.dwVSTextureStage", "纹理", "顶点纹理层数", "Slider", "Min=0,Max=4"});
    // These repeat the labels 纹理1 to 纹理4 within the same group, so only the key identifies a
    // property.
    for (int i = 0; i < 4; ++i)
        rows.push_back({"VSTextFile[" + std::to_string(i) + "]", "纹理", "纹理" + std::to_string(i + 1),
                        "TextureFile", kTextures});
    return rows;
}

// A std::string must not be built from a null pointer. The substitute also keeps a missing text
// apart from an empty one.
std::string Text(const char* s)
{
    return s ? s : "(none)";
}

// The set's variables by key.
std::map<std::string, PropertyDescribe*> ByKey(IPropertyExtraction* set)
{
    // The pointers come from the set, so a test must hold the set for as long as it uses the map.
    // A key found twice keeps its later entry only, which a check of the map's size reveals.
    std::map<std::string, PropertyDescribe*> out;
    for (auto& [group, list] : *set->GetPropertySet())
        for (PropertyDescribe* p : list)
            out[dynamic_cast<Var&>(*p).GetId()] = p;
    return out;
}

// Matches the number of groups and of entries, then each entry by position, so an extra property
// fails as surely as a missing one. The order of the groups themselves is not checked.
void ExpectList(IPropertyExtraction* set, const std::vector<Row>& rows)
{
    ASSERT_NE(set, nullptr);
    // The groups, each with its rows in list order.
    std::map<std::string, std::vector<const Row*>> want;
    for (const Row& r : rows)
        want[r.group].push_back(&r);
    const IPropertyExtraction::PropertySet& got = *set->GetPropertySet();
    ASSERT_EQ(got.size(), want.size());
    size_t total = 0;
    for (const auto& [group, list] : want)
    {
        SCOPED_TRACE("group '" + group + "'");
        ASSERT_EQ(got.count(group), 1u);
        const std::vector<PropertyDescribe*>& props = got.at(group);
        // A mismatch must stop here, before props is indexed up to the size of list.
        ASSERT_EQ(props.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i)
        {
            const Row& r = *list[i];
            SCOPED_TRACE(r.key);
            auto& v = dynamic_cast<Var&>(*props[i]);
            EXPECT_EQ(Text(v.GetId()), r.key);
            EXPECT_EQ(std::string(v.GetGroup() ? v.GetGroup() : ""), r.group); // no group: the empty one
            EXPECT_EQ(Text(v.GetName()), r.label);
            EXPECT_EQ(Text(v.GetEditor()), Text(r.editor));
            EXPECT_EQ(Text(v.GetRule()), Text(r.rule));
            // The layer alone is described.
            const bool layer = r.key == "Layer" || r.key == "Mtl.Layer";
            EXPECT_EQ(Text(v.GetDescribe()),
                      layer ? "名称仅仅是一个助记符号，不代表真实物体，其本质是数字0-15，代表优限级"
                            : "(none)");
            // None of the lists has a read-only, reallocating or nested property; a new one of
            // that sort needs another column in Row.
            EXPECT_EQ(v.IsReadOnly(), 0);
            EXPECT_EQ(v.IsRealloc(), 0);
            EXPECT_EQ(v.GetChild(), nullptr);
        }
        total += props.size();
    }
    EXPECT_EQ(total, rows.size());
}

// Uses EXPECT because ASSERT needs a function returning void. The early return keeps operator[]
// from inserting a null pointer for an unknown key, which the next call would go through.
std::string Get(std::map<std::string, PropertyDescribe*>& vars, const std::string& key)
{
    EXPECT_EQ(vars.count(key), 1u) << key;
    if (!vars.count(key))
        return "(missing)";
    qfx_singlebyte::XString value;
    EXPECT_EQ(vars[key]->GetValue(value), 1) << key;
    return static_cast<const char*>(value);
}

// A failed ASSERT leaves only this helper. The 1 expected from SetValue does not mean that the
// text was a number: "red" written to a colour returns 1 as well.
void Set(std::map<std::string, PropertyDescribe*>& vars, const std::string& key, const char* text)
{
    ASSERT_EQ(vars.count(key), 1u) << key;
    EXPECT_EQ(vars[key]->SetValue(text), 1) << key;
}
} // namespace

TEST(MaterialProperties, TheThreeListsExactly)
{
    k3d::MtlDesc desc;
    k3d::_MtlAtom atom;
    k3d::_SharedMtlAtom shared;
    {
        SCOPED_TRACE("the description's 14");
        ExpectList(desc.CreatePropertyExtraction(), DescRows(""));
    }
    {
        SCOPED_TRACE("the atom's 19");
        // Checks the expected list itself, so that a slip in building it is not taken for one in
        // the atom.
        ASSERT_EQ(MtlAtomList().size(), 19u);
        ExpectList(atom.CreatePropertyExtraction(), MtlAtomList());
    }
    {
        SCOPED_TRACE("the shared atom's 34, without the effect index");
        ASSERT_EQ(SharedAtomList().size(), 34u);
        ExpectList(shared.CreatePropertyExtraction(), SharedAtomList());
        // Through the atom's type, the shared atom's list.
        k3d::_MtlAtom& base = shared;
        ATL::CComPtr<IPropertyExtraction> set = base.CreatePropertyExtraction();
        // m_uShader is in the atom's list but not in the shared one, so its absence shows which
        // override ran. The size of 34 also proves that no key occurs twice.
        EXPECT_EQ(ByKey(set).count("m_uShader"), 0u);
        EXPECT_EQ(ByKey(set).size(), 34u);
    }
}

TEST(MaterialProperties, ANewAtomReadsItsDefaults)
{
    k3d::_MtlAtom atom;
    ATL::CComPtr<IPropertyExtraction> set = atom.CreatePropertyExtraction();
    auto vars = ByKey(set);
    // The order word starts at 0, and a clear bit 7 means blending on, so Alpha reads 1. AlphaTest
    // has its bit in the switch word, where clear means off.
    EXPECT_EQ(Get(vars, "Mtl.Alpha"), "1");
    EXPECT_EQ(Get(vars, "Mtl.AlphaTest"), "0");
    EXPECT_EQ(Get(vars, "m_fFresnelAmount"), "4.0");
    EXPECT_EQ(Get(vars, "Mtl.Diffuse"), "0");
    EXPECT_EQ(Get(vars, "Mtl.Power"), "0.0");
    EXPECT_EQ(Get(vars, "m_uShader"), "0");
    k3d::_SharedMtlAtom shared;
    ATL::CComPtr<IPropertyExtraction> sharedSet = shared.CreatePropertyExtraction();
    auto sharedVars = ByKey(sharedSet);
    EXPECT_EQ(Get(sharedVars, "m_fOutColorScale"), "1.0");
    EXPECT_EQ(Get(sharedVars, "ShaderFile"), "");
    EXPECT_EQ(Get(sharedVars, "Mtl.dwVSTextureStage"), "0");
}

TEST(MaterialProperties, ValuesWrittenAsTextByTable)
{
    // Each row writes a text through the property, reads it back and then inspects the field
    // behind it. The two texts may differ, since values are masked or normalised on the way.
    struct Case
    {
        const char* what;
        const char* key;
        const char* text; // written, or null to read only
        const char* reads;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        bool (*check)(const k3d::_SharedMtlAtom&);
    };
    auto any = [](const k3d::_SharedMtlAtom&) { return true; };
    // Fields cut a number down to their bits. 200 is 0xC8; masked with 0x7F it is 0x48, or 72, and
    // cannot spill into bit 7, the blending bit. Layer 17 becomes 1, stored as 0x100. Face style 6
    // becomes 2 and lands in bits 1 and 2 as 4; a Z write of 5 becomes 1 and lands in bit 6 as
    // 0x40. AlphaTest and UVSlerp read as their bit, 256 and 8, while DoubleFace and Alpha read as
    // 1. AlphaRef 128 goes to the top byte, 0x80000000; ColorRef keeps the low 24 bits, 16777215.
    const Case cases[] = {
        {"a priority past its 7 bits", "Mtl.Priority", "200", "72",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.get_Priority() == 72 && a.Mtl.get_Layer() == 0; }},
        {"a layer past its 4 bits", "Mtl.Layer", "17", "1",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwOrder == 0x100; }},
        {"a negative priority masked", "Mtl.Priority", "-1", "127",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwOrder == 0x7F; }},
        {"no digits give 0", "Mtl.Priority", "  x5", "0", any},
        {"leading blanks and a sign", "Mtl.Layer", "  +9", "9",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.get_Layer() == 9; }},
        {"alpha test on reads its bit", "Mtl.AlphaTest", "1", "256",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwSwitch == 0x100; }},
        {"alpha test written as its bit stays on", "Mtl.AlphaTest", "256", "256",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.get_AlphaTest(); }},
        {"alpha test 0 turns it off", "Mtl.AlphaTest", "0", "0",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwSwitch == 0; }},
        {"two-sided reads 1", "Mtl.DoubleFace", "7", "1",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwSwitch == 1; }},
        {"interpolation reads its bit", "Mtl.UVSlerp", "1", "8",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwSwitch == 8; }},
        {"blending off sets bit 7", "Mtl.Alpha", "0", "0",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwOrder == 0x80 && !a.Mtl.get_Alpha(); }},
        {"blending on", "Mtl.Alpha", "3", "1",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwOrder == 0; }},
        {"a face style past its 2 bits", "Mtl.FaceStyle", "6", "2",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwSwitch == 4; }},
        {"z test off", "Mtl.ZDisable", "2", "2",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwSwitch == 0x20; }},
        {"z write past its 2 bits", "Mtl.ZWrite", "5", "1",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwSwitch == 0x40; }},
        {"the power", "Mtl.Power", "12.5", "12.5",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.Power == 12.5f; }},
        {"a float that is no number", "m_fOutColorScale", "many", "0.0",
         [](const k3d::_SharedMtlAtom& a) { return a.m_fOutColorScale == 0.0f; }},
        {"a float past the float's range", "Mtl.Power", "-1e300", "-inf",
         [](const k3d::_SharedMtlAtom& a) { return std::isinf(a.Mtl.Power) && a.Mtl.Power < 0; }},
        {"a fresnel amount", "m_fFresnelAmount", "0.25", "0.25",
         [](const k3d::_SharedMtlAtom& a) { return a.m_fFresnelAmount == 0.25f; }},
        {"a technique", "m_uTechnique", "7", "7",
         [](const k3d::_SharedMtlAtom& a) { return a.m_uTechnique == 7; }},
        {"a negative technique wraps as an unsigned conversion does", "m_uTechnique", "-1", "4294967295",
         [](const k3d::_SharedMtlAtom& a) { return a.m_uTechnique == 0xFFFFFFFFu; }},
        {"any stage count through the property", "Mtl.dwTextureStage", "12", "12",
         [](const k3d::_SharedMtlAtom& a) { return a.Mtl.dwTextureStage == 12; }},
        {"an alpha reference", "AlphaRef", "128", "128",
         [](const k3d::_SharedMtlAtom& a) { return a.m_dwRefColor == 0x80000000u; }},
        {"a reference colour past 24 bits", "ColorRef", "4294967295", "16777215",
         [](const k3d::_SharedMtlAtom& a) { return a.m_dwRefColor == 0xFFFFFF; }},
        {"the effect's file name only", "ShaderFile", "D:\\game\\fxv2\\water.fx", "water.fx",
         [](const k3d::_SharedMtlAtom& a) { return std::string(a.ShaderFile) == "water.fx"; }},
        {"the file name after a slash", "ShaderFile", "fxv2/sub/glow.fx", "glow.fx", any},
        {"a texture's whole path", "TextFile[2]", "D:\\game\\tex\\草地.dds", "D:\\game\\tex\\草地.dds",
         [](const k3d::_SharedMtlAtom& a)
         { return std::string(a.TextFile[2]) == "D:\\game\\tex\\草地.dds"; }},
        {"a vertex texture", "VSTextFile[3]", "h/height.tga", "h/height.tga",
         [](const k3d::_SharedMtlAtom& a) { return std::string(a.VSTextFile[3]) == "h/height.tga"; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The checks compare whole words, such as dwOrder == 0x100, which works only on a new atom
        // whose words start at 0.
        k3d::_SharedMtlAtom atom;
        ATL::CComPtr<IPropertyExtraction> set = atom.CreatePropertyExtraction();
        auto vars = ByKey(set);
        if (c.text)
            Set(vars, c.key, c.text);
        EXPECT_EQ(Get(vars, c.key), c.reads);
        // The field is checked apart from the text: masking on reading alone would give the right
        // text over a wrong word.
        EXPECT_TRUE(c.check(atom));
    }
}

TEST(MaterialProperties, TheReferenceColourThenItsAlpha)
{
    k3d::_MtlAtom atom;
    ATL::CComPtr<IPropertyExtraction> set = atom.CreatePropertyExtraction();
    auto vars = ByKey(set);
    Set(vars, "ColorRef", std::to_string(0xFF0000).c_str());
    Set(vars, "AlphaRef", "128");
    // 128 shifted up by 24 bits is 0x80000000; joined with 0xFF0000 it gives 0x80FF0000. Reading
    // ColorRef masks the top byte off again.
    EXPECT_EQ(atom.m_dwRefColor, 0x80FF0000u);
    EXPECT_EQ(Get(vars, "ColorRef"), std::to_string(0xFF0000));
    EXPECT_EQ(Get(vars, "AlphaRef"), "128");
    // Each half leaves the other.
    Set(vars, "ColorRef", "255");
    EXPECT_EQ(atom.m_dwRefColor, 0x800000FFu);
    Set(vars, "AlphaRef", "0");
    EXPECT_EQ(atom.m_dwRefColor, 0x000000FFu);
}

TEST(MaterialProperties, AColourAsOneSignedWordAndBack)
{
    k3d::MtlDesc desc;
    desc.Diffuse = {1.0f, 0.5f, 0.0f, 1.0f};
    ATL::CComPtr<IPropertyExtraction> set = desc.CreatePropertyExtraction();
    auto vars = ByKey(set);
    // A 255, R 255, G 127 (0.5 × 255 truncated), B 0, as a signed word.
    const std::string text = Get(vars, "Diffuse");
    // 0xFFFF7F00 is 4294934272 unsigned; less 4294967296 it is -33024. This check states the
    // packing, the next one the exact text.
    EXPECT_EQ(text, std::to_string(int32_t(0xFFFF7F00u)));
    EXPECT_EQ(text, "-33024");

    desc.Diffuse = {};
    Set(vars, "Diffuse", text.c_str());
    EXPECT_NEAR(desc.Diffuse.r, 1.0f, 1e-6);
    // The trip costs precision once: 0.5 comes back as 127/255, about 0.498.
    EXPECT_NEAR(desc.Diffuse.g, 127.0f / 255.0f, 1e-6);
    EXPECT_EQ(desc.Diffuse.b, 0.0f);
    EXPECT_NEAR(desc.Diffuse.a, 1.0f, 1e-6);
    // A second trip must lose nothing: 127/255 times 255 has to truncate to 127 again, not to 126,
    // or a colour could darken with each edit.
    EXPECT_EQ(Get(vars, "Diffuse"), text);

    // Each colour is its own field.
    Set(vars, "Emissive", std::to_string(0x00336699).c_str());
    EXPECT_NEAR(desc.Emissive.r, 0x33 / 255.0f, 1e-6);
    EXPECT_NEAR(desc.Emissive.g, 0x66 / 255.0f, 1e-6);
    EXPECT_NEAR(desc.Emissive.b, 0x99 / 255.0f, 1e-6);
    EXPECT_EQ(desc.Emissive.a, 0.0f);
    EXPECT_EQ(desc.Ambient.r, 0.0f);
    EXPECT_EQ(desc.Specular.g, 0.0f);

    // A text that is no number leaves the colour as it was.
    for (const char* bad : {"", "red", "  -"})
    {
        // Colours differ here from the numeric properties, where a text without digits stores 0.
        // The last text has a sign but no digit after it, which is no number either.
        SCOPED_TRACE(bad);
        Set(vars, "Diffuse", bad);
        EXPECT_EQ(Get(vars, "Diffuse"), text);
    }
}

TEST(MaterialProperties, FloatsLoseTheirTrailingZeros)
{
    k3d::MtlDesc desc;
    ATL::CComPtr<IPropertyExtraction> set = desc.CreatePropertyExtraction();
    auto vars = ByKey(set);
    // One digit stays after the point even if it is 0, so 4 reads "4.0". 0.1f is not exactly 0.1
    // and must still read as the short "0.1".
    const std::pair<float, const char*> cases[] = {
        {4.0f, "4.0"}, {0.25f, "0.25"}, {0.0f, "0.0"}, {200.0f, "200.0"}, {-1.5f, "-1.5"}, {0.1f, "0.1"},
    };
    for (const auto& [value, text] : cases)
    {
        // Written to the field directly, so only the conversion to text is under test.
        desc.Power = value;
        EXPECT_EQ(Get(vars, "Power"), text);
    }
}

TEST(MaterialProperties, SettingOnlyStoresTheField)
{
    // The set reads and writes the atom it was made over; nothing loads.
    k3d::_SharedMtlAtom atom;
    ATL::CComPtr<IPropertyExtraction> set = atom.CreatePropertyExtraction();
    auto vars = ByKey(set);
    Set(vars, "ShaderFile", "water.fx");
    Set(vars, "TextFile[0]", "a.dds");
    Set(vars, "Mtl.dwTextureStage", "1");
    // Storing a name leaves the effect index and the texture pointer as they were; turning names
    // into resources is a separate step.
    EXPECT_EQ(atom.m_uShader, 0u);
    EXPECT_EQ(atom.m_pTextures[0].get(), nullptr);
    // Changed behind the set: the set reads the change.
    atom.m_fOutColorScale = 2.5f;
    atom.Mtl.set_Layer(12);
    // The set must go to the atom on each read; a value copied when the set was made would still
    // give "1.0".
    EXPECT_EQ(Get(vars, "m_fOutColorScale"), "2.5");
    EXPECT_EQ(Get(vars, "Mtl.Layer"), "12");
    // A null text changes nothing.
    EXPECT_EQ(vars["Mtl.Layer"]->SetValue(nullptr), 0);
    // The null call above bypasses Set, which expects a return of 1 and not 0. The layer is still
    // the 12 set directly on the atom.
    EXPECT_EQ(atom.Mtl.get_Layer(), 12u);
}
