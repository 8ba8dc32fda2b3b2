// Lights and fog volumes: their script members, the colour words, the
// scope boxes, replacing a light in its scene, and every member on a
// deleted object.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lm3dcolor.h"
#include "lm3dconvert.h"
#include "lm3dfog.h"
#include "lm3dlight.h"
#include "lm3dnames.h"
#include "lm3dmovabletest.h"
#include "scriptvalue.h"
#include "xevent.h"

namespace
{
// Converts a script result to a vector. It starts at -9 in each part, so a missing or unreadable
// value cannot pass for a zero vector in the checks that follow.
D3DVECTOR VectorOf(const script::CFUNRESULT& r)
{
    D3DVECTOR v{-9, -9, -9};
    EXPECT_TRUE(r.hasValue());
    if (r.hasValue())
    {
        EXPECT_TRUE(_FromScriptObject(r.value().get(), v));
    }
    return v;
}

// The tolerance leaves room for rounding in normalised directions such as 0.6, 0, 0.8.
void ExpectVec(const D3DVECTOR& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5);
    EXPECT_NEAR(v.y, y, 1e-5);
    EXPECT_NEAR(v.z, z, 1e-5);
}

class LightsAndFog : public lm3dtest::MovableWindow
{
protected:
    // The name given is the script variable under which Run reaches the item.
    template <class T> T* Make(const char* var) { return MakeUnder<T>(var); }
    long Long(const char* name) { return Var(name)->to_long(); }
    double Real(const char* name) { return Var(name)->to_double(); }
};
} // namespace

// Checks the conversion in both directions, then takes one word through both and expects it back
// unchanged.
TEST(Lm3dColor, ChannelsClampAndRoundAndBytesScale)
{
    struct Row
    {
        float r, g, b, a;
        uint32_t want;
    };
    // Channels are clamped to 0..1, multiplied by 255 and rounded. In the first row 1.5 gives FF,
    // 0.5 gives 127.5 and so 80, and -1 gives 00. In the last, 0.2 is 51 or 33, 0.6 is 153 or 99,
    // and 0.999 is 254.7, which rounds to FF where cutting off would give FE.
    const Row rows[] = {
        {1.5f, 0.5f, -1.0f, 1.0f, 0xFFFF8000u},
        {1.0f, 0.0f, 0.0f, 128.0f / 255.0f, 0x80FF0000u},
        {0.2f, 0.6f, 0.999f, 0.0f, 0x003399FFu},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LM3D_ColorToARGB(r.r, r.g, r.b, r.a), r.want) << std::hex << r.want;
    const D3DCOLORVALUE c = LM3D_ARGBToColor(0x80FF0040u);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.0f);
    EXPECT_FLOAT_EQ(c.b, 64.0f / 255.0f);
    EXPECT_EQ(LM3D_ColorToARGB(c), 0x80FF0040u);
}

TEST_F(LightsAndFog, ANewLightIsAPointLightOfRadiusZero)
{
    auto* l = Make<LM3D_Lighting>("l");
    // The parent logs A when a node is added to the scene and R when one is removed, and nodes
    // holds the node of each event in the same order.
    EXPECT_EQ(parent->events, "A");
    EXPECT_EQ(parent->nodes.back(), l->get_Light());
    EXPECT_EQ(l->get_Node(), l->get_Light());
    EXPECT_TRUE(l->IsPointLight());
    EXPECT_FALSE(l->IsDirectLight());
    EXPECT_EQ(l->get_GroupType(), 0xFFFFFFFFu);
    Run("r = l.radius;");
    EXPECT_EQ(Real("r"), 0.0);

    Run("l.radius = 5; r = l.radius;");
    EXPECT_EQ(Real("r"), 5.0);
    auto* point = dynamic_cast<k3d::_PointLighting*>(l->get_Light());
    ASSERT_NE(point, nullptr);
    // The box encloses the light's sphere: radius 5 gives edges of 10. The box's own radius is
    // half its diagonal, the root of 3 * 25 = 75, about 8.66.
    ExpectVec(LM3D_GetBoxSize(point->lightBox), 10, 10, 10);
    EXPECT_NEAR(point->lightBox.radius, std::sqrt(75.0f), 1e-4);

    // The directional light's properties: CFUN_ERR on a read; a write goes
    // on to the movable.
    EXPECT_TRUE(l->script_getvalue(lm3dname::scope).isError());
    EXPECT_TRUE(l->script_getvalue(lm3dname::dir).isError());
    const VREF v(new script::Vector3Object(1, 2, 3));
    // The light is still a point light, so the 1 passed for x must not reach its Direction.
    l->script_setvalue(lm3dname::dir, v.get(), "dir", nullptr);
    EXPECT_EQ(l->get_Light()->light.Direction.x, 0);
}

TEST_F(LightsAndFog, ColourPropertiesReadClampedWords)
{
    auto* l = Make<LM3D_Lighting>("l");
    // Written straight into the light, past the property setters, so that channels outside 0..1
    // reach the getter. 1.5 reads as FF, 0.5 as 80, and -1 as 00.
    l->get_Light()->light.Diffuse = D3DCOLORVALUE{1.5f, 0.5f, -1.0f, 0.0f};
    Run("d = l.diffuse;");
    EXPECT_EQ(Long("d"), 0x00FF8000);
    Run("l.ambient = 0x80102030; a = l.ambient; l.specular = 0xFFFFFFFF; s = l.specular;");
    EXPECT_EQ(Long("a"), 0x80102030);
    // Compared as 32 bits, so the check does not depend on the sign the long gives a word with its
    // top bit set.
    EXPECT_EQ(static_cast<uint32_t>(Long("s")), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(l->get_Light()->light.Ambient.g, 32.0f / 255.0f);
}

// A light's kind is changed by exchanging the node in the scene, so the tests watch the parent's
// events as well as the light's values.
TEST_F(LightsAndFog, CreateDirectLightReplacesTheLightInItsScene)
{
    auto* l = Make<LM3D_Lighting>("l");
    k3d::_MovableObject* first = l->get_Node();
    // Sets a colour on the old light. The 0 read after the exchange shows that the new light does
    // not take it over.
    Run("l.diffuse = 0xFFFFFFFF;");
    Run("l.CreateDirectLight(\"1,2,3\", \"0,0,2\", \"10,4,10\"); d = l.diffuse;");
    // Added, removed, added: the old node leaves the scene before the new one enters.
    EXPECT_EQ(parent->events, "ARA");
    EXPECT_EQ(parent->nodes[1], first);
    EXPECT_EQ(parent->nodes[2], l->get_Light());
    EXPECT_NE(l->get_Node(), first);
    EXPECT_EQ(Long("d"), 0);
    EXPECT_TRUE(l->IsDirectLight());
    // The direction given was 0, 0, 2, and it is stored with length 1.
    ExpectVec(VectorOf(l->script_getvalue(lm3dname::dir)), 0, 0, 1);
    ExpectVec(VectorOf(l->script_getvalue(lm3dname::scope)), 10, 4, 10);
    EXPECT_TRUE(l->script_getvalue(lm3dname::radius).isError());
    // The matrices were refreshed: the light sits at its position.
    EXPECT_FLOAT_EQ(l->get_Node()->worldMatrix._42, 2);
    // The scope box has moved with the light: its centre has the z of the position 1, 2, 3.
    EXPECT_FLOAT_EQ(l->get_Node()->worldBox.center.z, 3);

    // A zero vector has no length to divide by and must stay zero.
    Run("l.dir = \"0,0,0\"; l.scope = \"2,2,2\";");
    ExpectVec(VectorOf(l->script_getvalue(lm3dname::dir)), 0, 0, 0);
    ExpectVec(VectorOf(l->script_getvalue(lm3dname::scope)), 2, 2, 2);
    Run("l.dir = \"3,0,4\";");
    // The length of 3, 0, 4 is 5, which gives 0.6, 0, 0.8.
    ExpectVec(VectorOf(l->script_getvalue(lm3dname::dir)), 0.6f, 0, 0.8f);

    // Back to a point light; too few arguments change nothing.
    Run("l.CreatePointLight(\"0,1,0\", 2); r = l.radius;");
    EXPECT_EQ(Real("r"), 2.0);
    EXPECT_EQ(parent->events, "ARARA");
    // One argument of the two needed, then two of the three. Both calls must be refused before the
    // scene is touched, so the events stay the same and the point light remains.
    EXPECT_TRUE(l->script_callfunc(lm3dname::CreatePointLight, script::ARGS(1L), nullptr).isError());
    EXPECT_TRUE(l->script_callfunc(lm3dname::CreateDirectLight, script::ARGS(1L, 2L), nullptr).isError());
    EXPECT_EQ(parent->events, "ARARA");
    EXPECT_TRUE(l->IsPointLight());
}

TEST_F(LightsAndFog, ANewFogIsWhiteFromAThousandToTwoThousand)
{
    auto* f = Make<LM3D_Fog>("f");
    EXPECT_EQ(parent->events, "A");
    EXPECT_EQ(f->get_Node(), f->get_MovableFog());
    EXPECT_EQ(f->get_GroupType(), 0xFFFFFFFFu);
    Run("c = f.color; a = f.ambient; s = f.start; e = f.end; p = f.priority; n = f.enablefog;");
    EXPECT_EQ(static_cast<uint32_t>(Long("c")), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(Long("a")), 0xFFFFFFFFu);
    EXPECT_EQ(Real("s"), 1000.0);
    EXPECT_EQ(Real("e"), 2000.0);
    EXPECT_EQ(Long("p"), 0);
    EXPECT_EQ(Long("n"), 1);

    struct Row
    {
        const char* script;
        long want;
    };
    // The switch goes by sign, not by being non-zero: 2 is stored as 1, while -1 turns the fog off
    // just as 0 does.
    const Row rows[] = {{"f.enablefog = -1;", 0}, {"f.enablefog = 2;", 1}, {"f.enablefog = 0;", 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.script);
        Run(r.script);
        Run("n = f.enablefog;");
        EXPECT_EQ(Long("n"), r.want);
        EXPECT_EQ(f->get_MovableFog()->param.enable, r.want == 1);
    }

    Run("f.scope = \"10,4,10\"; f.color = 0x20406080; f.start = 5; f.end = 9.5; f.priority = 3;");
    ExpectVec(VectorOf(f->script_getvalue(lm3dname::scope)), 10, 4, 10);
    // Half the diagonal of the box: 100 + 16 + 100 = 216, whose root halved is about 7.35.
    EXPECT_NEAR(f->get_MovableFog()->scope.radius, std::sqrt(216.0f) * 0.5f, 1e-4);
    EXPECT_EQ(f->get_Color(), 0x20406080u);
    EXPECT_FLOAT_EQ(f->get_End(), 9.5f);
    EXPECT_EQ(f->get_Priority(), 3);
    // The fog moves with the movable.
    Run("f.pos(0, 7, 0);");
    // The world matrix is read after an update. _42 is its y translation, hence 7.
    f->update();
    EXPECT_FLOAT_EQ(f->get_Node()->worldMatrix._42, 7);
}

TEST_F(LightsAndFog, EveryMemberAnswersOnADeletedObject)
{
    auto* l = Make<LM3D_Lighting>("l");
    auto* f = Make<LM3D_Fog>("f");
    // These references keep both objects alive after del, so that scripts and the getters below
    // can still call them.
    script::VREFT<LM3D_Lighting> heldLight(l);
    script::VREFT<LM3D_Fog> heldFog(f);
    l->del();
    f->del();
    // Taken after the two deletions, so that whatever they log is not counted against the scripts.
    const std::string before = parent->events;
    // Reads, writes and calls of both classes, with members shared by movables, such as pos and
    // worldmatrix, among them.
    const char* const scripts[] = {
        "x = l.diffuse;",
        "x = l.ambient;",
        "x = l.specular;",
        "x = l.scope;",
        "x = l.dir;",
        "x = l.radius;",
        "l.diffuse = 1;",
        "l.ambient = 1;",
        "l.specular = 1;",
        "l.scope = \"1,1,1\";",
        "l.dir = \"1,0,0\";",
        "l.radius = 3;",
        "l.CreatePointLight(\"1,1,1\", 2);",
        "l.CreateDirectLight(\"1,1,1\", \"1,0,0\", \"1,1,1\");",
        "x = l.pos;",
        "l.pos(1, 2, 3);",
        "x = f.color;",
        "x = f.ambient;",
        "x = f.start;",
        "x = f.end;",
        "x = f.priority;",
        "x = f.scope;",
        "x = f.enablefog;",
        "f.color = 1;",
        "f.ambient = 1;",
        "f.start = 1;",
        "f.end = 1;",
        "f.priority = 1;",
        "f.scope = \"1,1,1\";",
        "f.enablefog = 1;",
        "x = f.worldmatrix;",
    };
    // The values read are not compared. Each script has to return, and together they must not add
    // or remove a node in the scene.
    for (const char* s : scripts)
    {
        SCOPED_TRACE(s);
        Run(s);
    }
    EXPECT_EQ(parent->events, before);
    EXPECT_EQ(l->get_Node(), nullptr);
    EXPECT_EQ(l->get_Light(), nullptr);
    EXPECT_EQ(f->get_Node(), nullptr);
    // A colour getter without a light answers 0.
    EXPECT_EQ(l->get_Diffuse(), 0u);
}

TEST_F(LightsAndFog, APageMakesLightsAndFogByTheirScriptNames)
{
    // The tags light and fog are looked up by class name, so the classes have to be registered
    // before the page is parsed.
    Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
    parent->scripttxt("<light name=l diffuse=255 radius=4/><fog name=f start=10 enablefog=0/>", "lights.lml");
    // Stops here if a tag made no item, since both children are fetched by index next, in page
    // order.
    ASSERT_EQ(parent->node_size(), 2);
    auto* l = dynamic_cast<LM3D_Lighting*>(parent->node_getChild(0));
    auto* f = dynamic_cast<LM3D_Fog*>(parent->node_getChild(1));
    ASSERT_NE(l, nullptr);
    ASSERT_NE(f, nullptr);
    // The attribute is a decimal number, and 255 fills just the blue byte.
    EXPECT_EQ(l->get_Diffuse(), 0x000000FFu);
    EXPECT_FLOAT_EQ(l->get_Light()->light.Range, 4);
    EXPECT_FLOAT_EQ(f->get_Start(), 10);
    EXPECT_EQ(f->get_Enable(), 0);
    EXPECT_EQ(parent->events, "AA");
    // The page made these items, not Make, so the test deletes them itself.
    l->del();
    f->del();
}
