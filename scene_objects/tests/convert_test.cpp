// Script values read as native vectors and matrices, and native values
// written as script values: the engine's vector values, the matrix value,
// texts read with the C library's rules, colours packed without clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "lm3dconvert.h"
#include "matrixobject.h"
#include "scriptvalue.h"

using script::ScriptObject;

namespace
{
VREF Text(const char* s)
{
    return VREF(new script::StringObject(s));
}

// A script variable's box: the value behind it is what gets read.
class Wrapper : public ScriptObject
{
public:
    // The wrapper's own text, "9,9,9,9", is a decoy: a conversion that read the box instead of
    // what exuviate() hands out would give 9,9,9 where the table expects 5,6,7. The inner value is
    // held by reference, so it lives as long as the box.
    explicit Wrapper(ScriptObject* inner) : m_inner(inner) {}
    VREF exuviate() override { return m_inner; }
    script::CHashString to_string() override { return "9,9,9,9"; }

private:
    VREF m_inner;
};

// An object that takes the vector's name but is no engine vector: read by
// its text.
class Impostor : public ScriptObject
{
public:
    // Answering the query with itself is the trap. A conversion that trusted the name and treated
    // the object as a vector would read components that are not there. The expected 4,5,6 can come
    // only from to_string().
    VREF QueryInterface(const qfx_singlebyte::XString& name) override
    {
        return std::string(name) == "Vector3Object" ? VREF(this) : VREF();
    }
    script::CHashString to_string() override { return "4,5,6"; }
};

// Joins the first n floats with commas so that a whole vector compares as one string. %g drops
// trailing zeros, so 1.0f prints as "1" and 0.25f as "0.25"; it keeps six significant digits,
// enough for the values used here. The array must hold at least n floats.
std::string Floats(const float* f, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, i ? ",%g" : "%g", static_cast<double>(f[i]));
        s += buf;
    }
    return s;
}
} // namespace

TEST(FromScriptObject, VectorsFromValuesAndTextsKeepWhatTheValueDoesNotSupply)
{
    struct Case
    {
        const char* what;
        VREF value;
        int components;
        const char* want; // the output after a read into 7, 7, 7, 7
    };
    // The components are long objects, not doubles, so the read has to convert each one by its own
    // number type.
    const VREF longs(new script::Vector3Object(
        VREF(new script::LongObject(1)), VREF(new script::LongObject(-2)), VREF(new script::LongObject(30))));
    // In the text rows, reading goes number, comma, number, and stops at the first thing that does
    // not fit. "1 ,2,3" gives x = 1, then meets a blank where the comma belongs, so y and z keep
    // their 7. A 2-vector read into three components takes the same route: its text "1,2" supplies
    // x and y, and z stays 7.
    const Case cases[] = {
        {"a 3-vector of long values gives floats", longs, 3, "1,-2,30"},
        {"\"3\" into a 2-vector sets x only", Text("3"), 2, "3,7"},
        {"a text of three numbers", Text("1.5,2.5,3.5"), 3, "1.5,2.5,3.5"},
        {"blanks after the commas are accepted", Text(" 1, 2,\t3"), 3, "1,2,3"},
        {"a blank before a comma ends the reading", Text("1 ,2,3"), 3, "1,7,7"},
        {"a text that is no number leaves every component", Text("x1,2"), 3, "7,7,7"},
        {"more numbers than components: the first ones", Text("1,2,3,4,5"), 2, "1,2"},
        {"a 4-vector read as a 3-vector gives its first three", VREF(new script::Vector4Object(1, 2, 3, 4)),
         3, "1,2,3"},
        {"a 2-vector read as a 3-vector goes by its text and keeps z", VREF(new script::Vector2Object(1, 2)),
         3, "1,2,7"},
        {"a 3-vector read as a 4-vector keeps w", VREF(new script::Vector3Object(1, 2, 3)), 4, "1,2,3,7"},
        {"a number is one component", VREF(new script::DoubleObject(0.25)), 3, "0.25,7,7"},
        {"the value behind a variable is read", VREF(new Wrapper(VREF(new script::Vector3Object(5, 6, 7)))),
         3, "5,6,7"},
        {"a name taken by an object that is no vector: its text", VREF(new Impostor()), 3, "4,5,6"},
        {"a matrix value read as a vector goes by its text", _ToScriptObject(K3Matrix4::IDENTITY), 4,
         "1,0,0,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // All four floats start at 7 whatever the component count, so a component left alone and a
        // write past the end both show up against the same marker.
        float out[4] = {7, 7, 7, 7};
        bool given = false;
        // The casts only choose the overload. Each target type is a plain run of two, three or
        // four floats, so it can lie over the start of the array.
        if (c.components == 2)
            given = _FromScriptObject(c.value.get(), *reinterpret_cast<D3DXVECTOR2*>(out));
        else if (c.components == 3)
            given = _FromScriptObject(c.value.get(), *reinterpret_cast<D3DVECTOR*>(out));
        else
            given = _FromScriptObject(c.value.get(), *reinterpret_cast<D3DXVECTOR4*>(out));
        // True even for "x1,2", which sets nothing: the result says that a value was there, not
        // that a number was read from it.
        EXPECT_TRUE(given);
        EXPECT_EQ(Floats(out, c.components), c.want);
        // Nothing past the components is written.
        for (int i = c.components; i < 4; ++i)
            EXPECT_EQ(out[i], 7.0f);
    }
}

TEST(FromScriptObject, ANullValueIsRefusedAndTheOutputKept)
{
    // The components differ from one another, so a partial write, a zeroing or a swap would fail
    // the comparisons below.
    D3DXVECTOR2 v2(1, 2);
    D3DXVECTOR3 v3(1, 2, 3);
    D3DXVECTOR4 v4(1, 2, 3, 4);
    D3DXMATRIX m(K3Matrix4::IDENTITY);
    EXPECT_FALSE(_FromScriptObject(nullptr, v2));
    EXPECT_FALSE(_FromScriptObject(nullptr, v3));
    EXPECT_FALSE(_FromScriptObject(nullptr, v4));
    EXPECT_FALSE(_FromScriptObject(nullptr, m));
    EXPECT_EQ(v2, D3DXVECTOR2(1, 2));
    EXPECT_EQ(v3, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(v4, D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(m, D3DXMATRIX(K3Matrix4::IDENTITY));
}

TEST(FromScriptObject, MatricesFromMatrixValuesAndFromSixteenNumbers)
{
    D3DXMATRIX source;
    // Walks the matrix as sixteen consecutive floats from _11, giving 1 to 4 in the first row, 5
    // to 8 in the second and so on. With no two elements equal, a transposed or shifted copy
    // cannot pass.
    for (int i = 0; i < 16; ++i)
        (&source._11)[i] = static_cast<float>(i + 1);
    D3DXMATRIX out(K3Matrix4::ZERO);
    ASSERT_TRUE(_FromScriptObject(_ToScriptObject(source).get(), out));
    EXPECT_EQ(out, source);

    // Commas between all sixteen, row by row.
    out = K3Matrix4::ZERO;
    _FromScriptObject(Text("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16").get(), out);
    EXPECT_EQ(out, source);

    // The matrix value's own text separates its rows with "; ": read back it
    // fills only the first row.
    VREF identity = _ToScriptObject(K3Matrix4::IDENTITY);
    // Starting from 1 to 16 shows which elements the read touched. Four numbers are taken, the
    // semicolon stops the reading, and 5 to 16 remain from the source.
    D3DXMATRIX back(source);
    _FromScriptObject(Text(identity->to_string()).get(), back);
    EXPECT_EQ(Floats(&back._11, 16), "1,0,0,0,5,6,7,8,9,10,11,12,13,14,15,16");
}

TEST(ToScriptObject, SizesPointsAndVectorsBecomeTheEngineVectors)
{
    struct Case
    {
        const char* what;
        VREF value;
        const char* type;
        const char* text;
    };
    const Case cases[] = {
        {"a size", _ToScriptObject(SIZE{640, -480}), "Vector2Object", "640,-480"},
        {"a point", _ToScriptObject(POINT{-3, 12}), "Vector2Object", "-3,12"},
        {"a 2-vector", _ToScriptObject(D3DXVECTOR2(0.5f, -1.25f)), "Vector2Object", "0.5,-1.25"},
        {"a 3-vector", _ToScriptObject(D3DXVECTOR3(1, 2, 3)), "Vector3Object", "1,2,3"},
        {"a 4-vector", _ToScriptObject(D3DXVECTOR4(1, 2, 3, -4)), "Vector4Object", "1,2,3,-4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.value.get(), nullptr);
        EXPECT_EQ(std::string(c.value->type_name()), c.type);
        EXPECT_EQ(std::string(c.value->to_string()), c.text);
    }
    // A new value every call.
    const D3DXVECTOR3 v(1, 2, 3);
    // Both temporaries live until the end of the full expression, so the two addresses belong to
    // objects that exist together; a freed address used again cannot make them look equal.
    EXPECT_NE(_ToScriptObject(v).get(), _ToScriptObject(v).get());
}

TEST(ToScriptObject, ColoursPackChannelsCutTowardZeroToTheirLowBytes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        D3DCOLORVALUE colour; // r, g, b, a
        uint32_t want;
    };
    // Each channel is multiplied by 255, cut toward zero and reduced to its low byte, then packed
    // with alpha on top, followed by red, green and blue. 1.5 gives 382.5, cut to 382 = 0x17E,
    // which leaves 0x7E; -0.5 gives -127.5, cut to -127, whose low byte is 0x81.
    const Case cases[] = {
        {"127.5 cuts to 127 and 63.75 to 63", {1, 0.5f, 0.25f, 1}, 0xFFFF7F3Fu},
        {"black without alpha", {0, 0, 0, 0}, 0x00000000u},
        {"just below one cuts to 254", {0.999f, 0.999f, 0.999f, 0.999f}, 0xFEFEFEFEu},
        {"above one is not clamped: 382 keeps its low byte", {1.5f, 0, 0, 1}, 0xFF7E0000u},
        {"below zero is not clamped: -127 keeps its low byte", {0, -0.5f, 0, 1}, 0xFF008100u},
        {"beyond any integer and NaN give 0", {1e30f, nan, -1e30f, 1}, 0xFF000000u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VREF packed = _ToScriptObject(c.colour);
        ASSERT_NE(packed.get(), nullptr);
        EXPECT_EQ(std::string(packed->type_name()), "LongObject");
        // The cast keeps the low 32 bits, so a colour with its top bit set, such as 0xFFFF7F3F,
        // compares equal whether the script's long holds it as negative or positive.
        EXPECT_EQ(static_cast<uint32_t>(packed->to_long()), c.want);
    }
}
