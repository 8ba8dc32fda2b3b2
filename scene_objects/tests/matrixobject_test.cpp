// The script matrix value: its text, copies, and the members "Pos", "Scale",
// "Quaternion" and "Make", from C++ and from a script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "lm3dconvert.h"
#include "matrixobject.h"
#include "scriptvalue.h"
#include "scrivoobject.h"

using script::MatrixObject;

namespace
{
VREF Text(const char* s)
{
    return VREF(new script::StringObject(s));
}

MatrixObject* Matrix(const VREF& value)
{
    return dynamic_cast<MatrixObject*>(value.get());
}

D3DXMATRIX Numbered()
{
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i)
        (&m._11)[i] = static_cast<float>(i + 1);
    return m;
}

void ExpectNear(const D3DXMATRIX& got, const D3DXMATRIX& want)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&got._11)[i], (&want._11)[i], 1e-5f) << "element " << i;
}

std::string Vector(const VREF& v)
{
    return v ? std::string(v->to_string()) : "(none)";
}
} // namespace

TEST(MatrixObject, TheIdentityWithItsTextAndTypeAndCopiesNotShared)
{
    VREF made(new MatrixObject());
    EXPECT_EQ(std::string(made->to_string()), "1.000000,0.000000,0.000000,0.000000; "
                                              "0.000000,1.000000,0.000000,0.000000; "
                                              "0.000000,0.000000,1.000000,0.000000; "
                                              "0.000000,0.000000,0.000000,1.000000");
    // The text's id is the engine's id of its bytes.
    EXPECT_EQ(made->to_string().code(), script::CHashString::hascord(made->to_string()));
    EXPECT_EQ(std::string(made->type_name()), "MatrixObject");
    EXPECT_EQ(made->QueryInterface("MatrixObject").get(), made.get());
    EXPECT_EQ(made->QueryInterface("Vector4Object").get(), nullptr);
    EXPECT_FALSE(made->is_reftype());

    // duplicate copies: a change to the copy does not show in the original.
    VREF numbered = _ToScriptObject(Numbered());
    VREF copy = numbered->duplicate("", 0);
    ASSERT_NE(Matrix(copy), nullptr);
    EXPECT_NE(copy.get(), numbered.get());
    EXPECT_EQ(Matrix(copy)->get(), Numbered());
    Matrix(copy)->get()._11 = 100;
    EXPECT_EQ(Matrix(numbered)->get(), Numbered());

    // new_object is a fresh identity, whatever the source holds.
    VREF fresh = numbered->new_object("", 0);
    ASSERT_NE(Matrix(fresh), nullptr);
    EXPECT_EQ(Matrix(fresh)->get(), D3DXMATRIX(K3Matrix4::IDENTITY));

    // The text of a large value is whole.
    D3DXMATRIX large;
    for (int i = 0; i < 16; ++i)
        (&large._11)[i] = -3.0e38f;
    char one[64];
    const size_t width =
        static_cast<size_t>(std::snprintf(one, sizeof one, "%f", static_cast<double>(-3.0e38f)));
    const std::string text(_ToScriptObject(large)->to_string());
    // Sixteen numbers, twelve commas and three "; ".
    EXPECT_EQ(text.size(), 16 * width + 12 + 3 * 2);
    EXPECT_EQ(text.substr(0, width), one);
}

TEST(MatrixObject, MembersReadAndWriteTranslationScaleAndRotation)
{
    D3DXMATRIX rotation, scaling, both;
    D3DXMatrixRotationY(&rotation, 0.5f);
    D3DXMatrixScaling(&scaling, 2, 3, 4);
    both = scaling * rotation;
    both._41 = 7;
    both._42 = 8;
    both._43 = 9;
    VREF value = _ToScriptObject(both);
    EXPECT_EQ(Vector(value->getvalue("Pos")), "7,8,9");
    EXPECT_EQ(Vector(value->getvalue("Scale")), "2,3,4");
    // The quaternion is D3DX's of the matrix as it stands: of a pure
    // rotation, the rotation's.
    VREF turned = _ToScriptObject(rotation);
    D3DXVECTOR4 q(0, 0, 0, 0);
    _FromScriptObject(turned->getvalue("Quaternion").get(), q);
    EXPECT_NEAR(q.y, std::sin(0.25f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(0.25f), 1e-5f);
    EXPECT_NEAR(q.x, 0, 1e-6f);
    EXPECT_NEAR(q.z, 0, 1e-6f);
    // Names are exact.
    EXPECT_EQ(value->getvalue("pos").get(), nullptr);
    EXPECT_FALSE(value->setvalue("pos", Text("1,2,3").get()));

    // "Quaternion" rebuilds the rotation, keeping row lengths and
    // translation: the identity rotation leaves the scaling.
    EXPECT_TRUE(value->setvalue("Quaternion", Text("0,0,0,1").get()));
    D3DXMATRIX want = scaling;
    want._41 = 7;
    want._42 = 8;
    want._43 = 9;
    ExpectNear(Matrix(value)->get(), want);

    // "Scale" rescales the rows; "Pos" moves.
    EXPECT_TRUE(value->setvalue("Scale", VREF(new script::Vector3Object(1, 1, 0.5f)).get()));
    EXPECT_TRUE(value->setvalue("Pos", Text("-1,-2,-3").get()));
    D3DXMatrixScaling(&want, 1, 1, 0.5f);
    want._41 = -1;
    want._42 = -2;
    want._43 = -3;
    ExpectNear(Matrix(value)->get(), want);

    // Components a write does not supply are 0.
    EXPECT_TRUE(value->setvalue("Pos", Text("5").get()));
    EXPECT_EQ(Vector(value->getvalue("Pos")), "5,0,0");
}

TEST(MatrixObject, ScaleLeavesAZeroRowZero)
{
    D3DXMATRIX m(K3Matrix4::IDENTITY);
    m._21 = m._22 = m._23 = 0;
    VREF value = _ToScriptObject(m);
    EXPECT_TRUE(value->setvalue("Scale", Text("2,5,3").get()));
    EXPECT_EQ(Vector(value->getvalue("Scale")), "2,0,3");
    EXPECT_EQ(Matrix(value)->get()._21, 0.0f);
    EXPECT_EQ(Matrix(value)->get()._22, 0.0f);
    EXPECT_EQ(Matrix(value)->get()._23, 0.0f);
}

TEST(MatrixObject, MakeScalesRotatesThenTranslatesAndNeedsItsThreeValues)
{
    VREF value = _ToScriptObject(Numbered());
    script::ARGS args;
    args.add(Text("1,1,1").get());
    args.add(VREF(new script::Vector4Object(0, 0, 0, 1)).get());
    args.add(Text("1,2,3").get());
    VREF answer = value->callfunc("Make", args);
    EXPECT_EQ(answer.get(), value.get());
    D3DXMATRIX want(K3Matrix4::IDENTITY);
    want._41 = 1;
    want._42 = 2;
    want._43 = 3;
    ExpectNear(Matrix(value)->get(), want);

    // A half turn about y after scaling by 2, then a move: x and z point
    // backwards at twice their length.
    script::ARGS turn;
    turn.add(Text("2,2,2").get());
    turn.add(VREF(new script::Vector4Object(0, 1, 0, 0)).get());
    turn.add(Text("0,0,5").get());
    value->callfunc("Make", turn);
    const D3DXMATRIX& m = Matrix(value)->get();
    EXPECT_NEAR(m._11, -2, 1e-5f);
    EXPECT_NEAR(m._22, 2, 1e-5f);
    EXPECT_NEAR(m._33, -2, 1e-5f);
    EXPECT_NEAR(m._43, 5, 1e-5f);

    // Fewer than three values, or a null one: nothing changes and nothing
    // is answered.
    const D3DXMATRIX before = Matrix(value)->get();
    script::ARGS two;
    two.add(Text("1,1,1").get());
    two.add(Text("0,0,0,1").get());
    EXPECT_EQ(value->callfunc("Make", two).get(), nullptr);
    const VREF scale = Text("1,1,1"), move = Text("1,2,3");
    script::ScriptObject* const withNull[] = {scale.get(), nullptr, move.get()};
    EXPECT_EQ(value->callfunc("Make", script::Argument(withNull, 3)).get(), nullptr);
    EXPECT_EQ(Matrix(value)->get(), before);
}

TEST(MatrixObject, ANullWriteIsRefusedAndKeepsTheMatrix)
{
    VREF value = _ToScriptObject(Numbered());
    for (const char* member : {"Pos", "Scale", "Quaternion"})
    {
        SCOPED_TRACE(member);
        EXPECT_FALSE(value->setvalue(member, nullptr));
        EXPECT_EQ(Matrix(value)->get(), Numbered());
    }
}

TEST(MatrixObject, AScriptReadsAndMakesAMatrix)
{
    script::VREFT<script::ScrivoObject> host(new script::ScrivoObject());
    host->setVar("m", _ToScriptObject(Numbered()).get());
    host->scripttxt("m.Make(\"1,1,1\", \"0,0,0,1\", \"4,5,6\");\n"
                    "var p = m.Pos;\n"
                    "px = p.x; py = p.y; pz = p.z;\n"
                    "m.Pos = \"1, 2, 3\";\n"
                    "text = tostring(m);\n");
    EXPECT_EQ(host->getOwnVar("px")->to_double(), 4);
    EXPECT_EQ(host->getOwnVar("py")->to_double(), 5);
    EXPECT_EQ(host->getOwnVar("pz")->to_double(), 6);
    EXPECT_EQ(std::string(host->getOwnVar("text")->to_string()),
              "1.000000,0.000000,0.000000,0.000000; 0.000000,1.000000,0.000000,0.000000; "
              "0.000000,0.000000,1.000000,0.000000; 1.000000,2.000000,3.000000,1.000000");
    host->_tidyVar();
}
