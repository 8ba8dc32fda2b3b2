// The member-table form of the 3D classes: a class's table answers its own
// ids, passes the rest to its base down to Item unchanged, and answers to
// its class name; and the vocabulary of member names as compile-time ids.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lm3dclass.h"
#include "lm3dnames.h"
#include "scriptvalue.h"
#include "system.h"

namespace
{
// A 3D base class: a read, a write and a method.
class TestMovable : public Item
{
    // The macro has to declare scriptMemberTable and kClassId, since the definition below and the
    // tests use both and the class body names neither.
    LM3D_SCRIPT_CLASS(TestMovable, Item)

public:
    // Starts at a value other than zero, so a read that answers "11" can only have come from this
    // field and not from a default.
    long texture = 11;
    std::string upperSrc;
    // Counts runs of the method's body, which tells a real call from a property read of the same
    // name.
    int pathCalls = 0;
};

// The table is a function-local static, built at the first call and shared by all instances. That
// works because the row lambdas capture nothing and are handed the object as their first
// parameter.
const script::MemberTable& TestMovable::scriptMemberTable()
{
    using M = script::Members<TestMovable>;
    // The two template arguments tie the rows to their class and name the base that gets the ids
    // these rows don't hold.
    static const script::MemberTable t = script::MemberTable::make<TestMovable, Item>({
        M::getter("Texture", [](TestMovable& m) -> long { return m.texture; }),
        M::setter("Src",
                  [](TestMovable& m, script::MemberArgs& a)
                  {
                      // Copies the text into the object's own string, so the value stays readable
                      // after the call's arguments are gone.
                      m.upperSrc = std::string(a.text(0));
                      // True reports the write as handled; it is what the caller sees as the
                      // result of script_setvalue.
                      return true;
                  }),
        M::method("texturepath",
                  [](TestMovable& m, script::MemberArgs&)
                  {
                      ++m.pathCalls;
                      return script::Ret::text("movable:texturepath");
                  }),
    });
    return t;
}

// Derived from it: names that differ from the base's only in case, and one
// method of its own.
class TestModel : public TestMovable
{
    LM3D_SCRIPT_CLASS(TestModel, TestMovable)

public:
    std::string lowerSrc;
};

// Lists only what this class adds. "Texture", "Src" and "texturepath" are still reached through a
// TestModel because TestMovable is given as the base in make.
const script::MemberTable& TestModel::scriptMemberTable()
{
    using M = script::Members<TestModel>;
    // "src" here and "Src" in the base must stay two separate rows with two ids. "SetEditMode"
    // adds 100 to its argument, so the answer shows both that this row ran and that the argument
    // arrived.
    static const script::MemberTable t = script::MemberTable::make<TestModel, TestMovable>({
        M::setter("src",
                  [](TestModel& m, script::MemberArgs& a)
                  {
                      // Goes to a field other than the base's upperSrc, so a lookup that ignored
                      // case would show up as text in the wrong string.
                      m.lowerSrc = std::string(a.text(0));
                      return true;
                  }),
        M::method("SetEditMode",
                  [](TestModel&, script::MemberArgs& a) { return script::Ret::integer(a.toLong(0) + 100); }),
    });
    return t;
}

// Flattens a call result to one string so that all outcomes fit one column of the table: "(not
// handled)" when no class took the id, "(handled)" when one did but gave no value, otherwise the
// value's text, such as "11" for the number 11.
std::string Answer(const script::CFUNRESULT& r)
{
    // This has to come before the value is looked at: an unhandled result and a handled one
    // without a value would otherwise read the same.
    if (!r.IsCall())
        return "(not handled)";
    return r.hasValue() ? std::string(r.value()->to_string()) : "(handled)";
}
} // namespace

// Drives the dispatch directly by id, without a script in between, on one object of each class.
// Comparing the two shows where an id is answered: a row that succeeds on the model and fails on
// the movable belongs to the derived class.
TEST(Lm3dMembers, EachClassAnswersItsRowsAndPassesOtherIdsToItsBase)
{
    // The counted reference keeps the object alive to the end of the test, also past the del()
    // call in its last lines.
    script::VREFT<TestModel> model(new TestModel());
    // Neither test class has a "name" row, so this text can come back only through Item's own
    // read.
    model->setName("the model");
    // An id no 3D table holds reaches Item's dispatcher as it was: at the
    // end of the chain it runs the object's procedure of that id.
    ASSERT_TRUE(model->addPrcCode("lm3dUnknown", "return \"procedure ran\";"));
    // This object gets no procedure, so the id that runs one on the model must come back unhandled
    // here.
    script::VREFT<TestMovable> movable(new TestMovable());

    // Chooses the entry point: Get goes through script_getvalue, Call through script_callfunc. The
    // same name can be tried both ways, as "texturepath" is.
    enum Kind
    {
        Get,
        Call
    };
    struct Row
    {
        const char* what;
        // Not an owner; the two references above outlive the rows.
        Item* object;
        Kind kind;
        const char* name;
        const char* want;
    };
    // The calls all receive the number 5, so "SetEditMode" is expected to give 5 + 100 = 105. The
    // other rows ignore the argument.
    const Row rows[] = {
        {"the base's read, from the derived class", model.get(), Get, "Texture", "11"},
        {"the base's read on the base", movable.get(), Get, "Texture", "11"},
        {"the base's method, from the derived class", model.get(), Call, "texturepath",
         "movable:texturepath"},
        {"the derived class's own method", model.get(), Call, "SetEditMode", "105"},
        {"not the base's: the derived method is not inherited upwards", movable.get(), Call, "SetEditMode",
         "(not handled)"},
        {"a method name read as a property is no read", model.get(), Get, "texturepath", "(not handled)"},
        {"Item's read at the end of the chain", model.get(), Get, "name", "the model"},
        {"an unknown id reaches Item unchanged", model.get(), Call, "lm3dUnknown", "procedure ran"},
        {"an unknown id with no procedure", movable.get(), Call, "lm3dUnknown", "(not handled)"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // The id is worked out from the text at run time and must agree with the one the member
        // table made for the same spelling, including its case.
        const int id = script::idOf(r.name);
        script::CFUNRESULT got = r.kind == Get ? r.object->script_getvalue(id)
                                               : r.object->script_callfunc(id, script::ARGS(5L), nullptr);
        EXPECT_EQ(Answer(got), r.want);
    }
    // "texturepath" stands in two of the model's rows, once as a call and once as a read. A count
    // of 2 would mean that the read had run the method as well.
    EXPECT_EQ(model->pathCalls, 1);

    // Writes: "Src" is the base's, "src" the derived class's.
    const script::VREF text(new script::StringObject("a.k3f"));
    // The value object takes the place of the setter's first argument, which is what a.text(0)
    // picks up in the row.
    EXPECT_TRUE(model->script_setvalue(lm3dname::Src, text.get(), "Src", nullptr));
    EXPECT_EQ(model->upperSrc, "a.k3f");
    // The derived class is asked first, so an empty lowerSrc shows that its "src" row let the id
    // of "Src" pass.
    EXPECT_EQ(model->lowerSrc, "");
    EXPECT_TRUE(model->script_setvalue(lm3dname::src, text.get(), "src", nullptr));
    EXPECT_EQ(model->lowerSrc, "a.k3f");
    // The base has no "src": the write goes past its "Src" on to Item.
    movable->script_setvalue(lm3dname::src, text.get(), "src", nullptr);
    // Only the field is checked and not the result of the write, because what Item does with an id
    // it is handed is not the point here. An empty string shows that the base's "Src" row did not
    // match.
    EXPECT_EQ(movable->upperSrc, "");
    model->del();
    movable->del();
}

// The same rows reached from script text, where the names are resolved by the interpreter and not
// by the test. Results are left in the host's variables and read back from there.
TEST(Lm3dMembers, ScriptsReachTheRowsOfEveryLevel)
{
    script::VREFT<Item> host(new Item());
    script::VREFT<TestModel> model(new TestModel());
    model->setParent(host.get(), nullptr);
    // Makes the model reachable under the name the script uses.
    host->setVar("m", model.get());
    // Runs as one script, so the two writes that differ only in case happen side by side and each
    // must land in its own field.
    host->scripttxt("t = m.Texture;\n"
                    "p = m.texturepath();\n"
                    "e = m.SetEditMode(2);\n"
                    "m.Src = \"upper\";\n"
                    "m.src = \"lower\";\n"
                    "n = m.name;\n");
    EXPECT_EQ(host->getOwnVar("t")->to_long(), 11);
    EXPECT_EQ(std::string(host->getOwnVar("p")->to_string()), "movable:texturepath");
    // The script passes 2 and the row adds 100.
    EXPECT_EQ(host->getOwnVar("e")->to_long(), 102);
    EXPECT_EQ(model->upperSrc, "upper");
    EXPECT_EQ(model->lowerSrc, "lower");
    host->_tidyVar();
    host->del();
}

// Checks the identity side of the script class macro: ids, names, interface queries, and which
// operations return the same object and which a new one.
TEST(Lm3dMembers, TheClassAnswersItsClassNameAndItsBases)
{
    script::VREFT<TestModel> model(new TestModel());
    // The class's own id, its base's and Item's; not another class's.
    EXPECT_EQ(TestModel::kClassId, script::ScrivoObject::hascord("TestModel", -1));
    // The answer is a number and not a bool, hence the comparison with 1 and 0.
    EXPECT_EQ(model->ISTHISCLASS(TestModel::kClassId), 1);
    EXPECT_EQ(model->ISTHISCLASS(TestMovable::kClassId), 1);
    EXPECT_EQ(model->ISTHISCLASS(script::idOf("Item")), 1);
    EXPECT_EQ(model->ISTHISCLASS(script::idOf("LM3D_Sound")), 0);
    script::VREFT<TestMovable> movable(new TestMovable());
    // The relation runs one way: a derived object counts as its base, while a base object does not
    // count as the derived class.
    EXPECT_EQ(movable->ISTHISCLASS(TestModel::kClassId), 0);
    EXPECT_EQ(movable->ISTHISCLASS(TestMovable::kClassId), 1);

    EXPECT_STREQ(model->getClassName(), "TestModel");
    // Converted to std::string so that the contents are compared and not two addresses.
    EXPECT_EQ(std::string(model->type_name()), "TestModel");
    // The pointers are compared, so a query that answered with a wrapper or a copy would fail even
    // if that object had the right class.
    for (const char* name : {"TestModel", "TestMovable", "Item"})
        EXPECT_EQ(model->QueryInterface(name).get(), model.get()) << name;
    // For a class the object does not have, the query gives an empty reference.
    EXPECT_EQ(movable->QueryInterface("TestModel").get(), nullptr);

    // duplicate is the object itself: a change made through it shows.
    script::VREF same = model->duplicate("", 0);
    EXPECT_EQ(same.get(), model.get());
    // The cast is needed because the reference is of the general object type; it can be used
    // unchecked since the line above compares the pointer with the model.
    dynamic_cast<TestModel*>(same.get())->lowerSrc = "through the duplicate";
    EXPECT_EQ(model->lowerSrc, "through the duplicate");
    EXPECT_TRUE(model->is_reftype());

    // new_object and clone make fresh objects of the same class.
    script::VREF fresh = model->new_object("", 0);
    // An ASSERT, because the next line dereferences the result of the same cast.
    ASSERT_NE(dynamic_cast<TestModel*>(fresh.get()), nullptr);
    // The model's own lowerSrc holds text by now, so an empty string shows that new_object starts
    // from the class's defaults and copies no state.
    EXPECT_EQ(dynamic_cast<TestModel*>(fresh.get())->lowerSrc, "");
    script::VREFT<script::ScrivoObject> cloned(model->clone("", 0));
    ASSERT_NE(dynamic_cast<TestModel*>(cloned.get()), nullptr);
    // Sets clone apart from duplicate, which returned the model itself.
    EXPECT_NE(cloned.get(), model.get());
    model->del();
}

// Compares two lists in both directions: the names the classes use, written out below, and
// lm3dname::kVocabulary. A name added to or dropped from only one of them fails, so both have to
// be changed together.
TEST(Lm3dNames, EveryNameOfTheVocabularyHasTheEnginesId)
{
    // Each class with the names its dispatchers compare, as the classes use
    // them.
    struct ClassNames
    {
        // Used only in the failure message, to say which class misses a name.
        const char* cls;
        std::vector<const char*> names;
    };
    // A name may stand under several classes, as "Texture" and "AutoDelete" do; the sets below
    // fold these together. Spelling counts to the letter, so "src" and "Src" are two entries.
    const ClassNames table[] = {
        {"LM3D_Camera",
         {"pos", "dir", "up", "right", "viewmatrix", "Active", "srct", "src", "src_not", "checkdis",
          "checkangel"}},
        {"LM3D_EyeProj", {"fov", "far", "near", "viewwidth", "viewheight", "projmatrix", "proj"}},
        {"LM3D_Movable",
         {"matrix", "worldmatrix", "pos", "scale", "rotate", "linker", "grouptype", "ypr", "isscrobj",
          "linkmodel", "linkbone", "LinkParticleBone", "DragItem"}},
        {"LM3D_Scene",
         {"fdepth",
          "FogEnable",
          "DebugRender",
          "ShadowHeight",
          "ShadowCenter",
          "ShadowSmooth",
          "ShadowColor",
          "ShadowLight",
          "FixAtiBug",
          "ScrExp",
          "ScrGray",
          "ScrNegative",
          "EnablePostRenderEff",
          "SetCamera",
          "EnableDepthBlur",
          "BlurNear",
          "BlurFar",
          "ClearNear",
          "ClearFar",
          "MaxBlur",
          "bgcolor",
          "InitShadow",
          "UsePosRT",
          "UseNormRT",
          "SetTmpRTNum",
          "AddFx",
          "ClearFx",
          "SetTmpFloat",
          "SetTmpInt"}},
        {"LM3D_AniCtrl",
         {"Loopes", "Position", "Scale", "Duration", "ClipStart", "ClipDuration", "OrigDuration", "Reset",
          "Start", "Pause", "Resume", "AppointI", "AppointF", "RandomI", "RandomF", "ClipI", "ClipF"}},
        {"LM3D_Blade",
         {"AutoDelete", "StripCount", "Life", "ShaderName", "Shader", "Technique", "SetVertexSampler",
          "SetSkeletonSampler", "StopSampler", "SetShader"}},
        {"LM3D_Device",
         {"shaderpath",
          "Texture",
          "GifTexture",
          "IsFullScreen",
          "FillMode",
          "DebugVS",
          "DebugPS",
          "PerfHUD",
          "View",
          "ViewR",
          "InEditor",
          "FogEnable",
          "FogColor",
          "FogBegin",
          "FogEnd",
          "AntialiasingLevel",
          "AnisotropicLevel",
          "LodBegin",
          "LodRange",
          "LightEnd",
          "SpecularEnd",
          "ShadowEnd",
          "LightTransition",
          "LightMethod",
          "ShadowMethod",
          "PresentInterval",
          "dbgLoadTex",
          "dbgShow2DText",
          "dbgShow3DText",
          "dbgShowParticle",
          "dbgShowSModel",
          "dbgShowFModel",
          "dbgShowTreeModel",
          "dbgLoadAction",
          "dbgUpdateAction",
          "dbgMaxParticleOcc",
          "perfPartOcc",
          "dbgSlerpAction",
          "dbgShowUI",
          "dbgUpdateUITex",
          "UITexNum",
          "UpdateUITexNum",
          "SaveUITex",
          "DebugGndColorPS",
          "FSize",
          "UseOCoreResMgr",
          "RTOut",
          "FlushCmdBuff",
          "TexRoot",
          "AlarmTm",
          "SetShadowSmooth",
          "SetSoftParticle",
          "texturepath",
          "ApplySet",
          "UseKCoreResMgr"}},
        {"LM3D_DisplayConfig",
         {"Apply", "CheckDepthBlur", "ApplyDBlur", "SetPostEffObj", "EnableDBlur", "AntialiasingLv"}},
        {"LM3D_FModel", {"AniCtrl", "Src"}},
        {"LM3D_RainCone", {"DropSpeed", "TextScale", "Wind", "Slope"}},
        {"LM3D_Grass", {"instcolors", "typetex"}},
        {"LM3D_Layer", {"ClearZ"}},
        {"LM3D_RenderTexture",
         {"rtfmt", "dsfmt", "UITexture", "Texture", "DeferRender", "PaintChild", "UseSelfEye"}},
        {"LM3D_Fog", {"color", "ambient", "start", "end", "priority", "scope", "enablefog"}},
        {"LM3D_Particle",
         {"AutoDelete", "IsEmpty", "StopEmit", "SetVertexLocation", "SetMeshLocation", "SetSkeletonLocation",
          "PursueVertexLocation", "PursueSkeletonLocation", "SetMouseLocation", "PursueMouseLocation"}},
        {"LM3D_Lighting",
         {"diffuse", "ambient", "specular", "radius", "scope", "dir", "CreatePointLight",
          "CreateDirectLight"}},
        {"LM3D_PostRenderEff",
         {"EnableDepthBlur", "BlurNear", "BlurFar", "ClearNear", "ClearFar", "MaxBlur", "ScrExp", "ScrGray",
          "ScrNegative", "bgcolor", "UsePosRT", "UseNormRT", "SetTmpRTNum", "AddFx", "ClearFx", "SetTmpFloat",
          "SetTmpInt"}},
        {"LM3D_RenderAble",
         {"ShaderName",   "Shader",     "Technique",    "NoCulling",   "NoMaterial",    "OnlyBox",
          "ShowBox",      "UseTrack",   "LodEnable",    "ActBlend",    "BlendInWorld",  "NoSkeleton",
          "BoneQuality",  "UseMorpher", "Texture",      "CustomColor", "MtlShaderName", "MtlShader",
          "MtlTechnique", "SetShader",  "SetMtlShader", "GetTexture",  "SetTexture",    "CheckParentShow"}},
        {"LM3D_SkinModel",
         {"AniCtrl", "BlendDuration", "SkinCount", "ActCount", "BoneCount", "Action", "Skeleton", "setSkin",
          "getActDuration", "getActPartMatrix", "getBoneMatrix", "setAction", "setActPartMatrix",
          "CheckActBlend", "SetBoneMatrix", "ControlBone", "SetBoneRot", "SetBonePos"}},
        {"LM3D_Sound2D", {"NoticeFreeSnd"}},
        {"LM3D_Sound",
         {"volume", "loopcount", "MinDistance", "MaxDistance", "AutoDelete", "IsRender", "CheckUpdateDis",
          "NoticeFreeSnd"}},
        {"LM3D_WebTexture", {"UITexture", "Texture", "RunJS", "JsCallbackTo", "fun1", "url"}},
        {"UIPerfTest", {"DrawUp", "UpdateVB", "CrossTex", "tex", "rectnum", "rectsize", "merge"}},
        {"LM3D_BoneAnimationScript", {"src", "AddBoneController", "SaveAnimation", "SetEditMode"}},
        {"LM3D_BoneControllerScript",
         {"CreateAnimation", "SetBoneAnimationMove", "SetBoneAnimationScale", "SetBoneAnimationRotation",
          "AddBoneAnimationKey"}},
        {"LM3D_BoneParticle",
         {"SetEditMode", "path", "src", "AnimationSrc", "AddBone", "AddBoneRelation", "RefurbishBone",
          "AddRenderAble", "SetAnimation", "SetPath", "AttachRenderAble", "SaveBoneParticle"}},
        {"LM3D_HwChecker", {"GetInfo", "CmpInfo", "SaveInfo"}},
        {"SoftLine", {"noise", "length", "bindto"}},
        {"LM3D_TestSnd", {"ErPlay", "MmPlay", "MmStop", "MmSetVol", "MmSetVolGlobal"}},
        {"K3DConfigObj", {"Translate", "LoadTranslateFile"}},
    };
    // Holds std::string and not const char*, so equal texts at different addresses count as one.
    std::set<std::string> known;
    for (const lm3dname::Name& n : lm3dname::kVocabulary)
    {
        // The second part of insert's result is false when the text was already there, which is
        // how a double entry is noticed.
        EXPECT_TRUE(known.insert(n.text).second) << "listed twice: " << n.text;
        // The stored id is checked against two hash functions, System's and ScrivoObject's. If
        // either gave another number, a name looked up on that side would miss its row.
        EXPECT_EQ(n.id, System::hascord(n.text, -1)) << n.text;
        EXPECT_EQ(n.id, script::ScrivoObject::hascord(n.text, -1)) << n.text;
    }
    // Collects what the classes use, for the reverse check after the loop.
    std::set<std::string> used;
    for (const ClassNames& c : table)
        for (const char* name : c.names)
        {
            // A set's count is 0 or 1, so this asks whether the name is in the vocabulary at all.
            EXPECT_EQ(known.count(name), 1u) << c.cls << ": " << name;
            used.insert(name);
        }
    // Nothing beyond the classes' names, and no two names share an id.
    EXPECT_EQ(used, known);
    // Two names with one id would fold into a single element: with 100 names and one clash the set
    // would hold 99, and the sizes would differ.
    std::set<int> ids;
    for (const lm3dname::Name& n : lm3dname::kVocabulary)
        ids.insert(n.id);
    EXPECT_EQ(ids.size(), known.size());

    // Case makes another name.
    EXPECT_NE(lm3dname::Texture, lm3dname::texturepath);
    EXPECT_NE(lm3dname::Src, lm3dname::src);
    // The constant is compared with the id computed at run time from the same text.
    EXPECT_EQ(lm3dname::SetEditMode, script::idOf("SetEditMode"));
}
