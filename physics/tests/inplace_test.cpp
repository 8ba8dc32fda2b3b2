// Script arguments written and read in place through the script engine:
// vector values take floats and vectors, array values integers and lists;
// anything else is refused and left as it was.
#include <gtest/gtest.h>

#include "inplacevalues.h"
#include "scriptvalue.h"
#include "scrivomembers.h"

namespace
{
using script::Ret;

// A native class with one method per kind of in-place argument.
class Filler : public script::ScrivoObject
{
    SCRIVO_MEMBER_TABLE(Filler, script::ScrivoObject)
public:
    script::ScrivoObject* clone(const char*, unsigned) override { return new Filler(); }
    const char* getClassName() override { return "Filler"; }
    D3DXVECTOR3 readVector{0, 0, 0};
    std::vector<long> readList;
};

// Turns a refused read or write into a script error, which the second test detects with isError().
Ret answer(bool done)
{
    return done ? Ret::ok() : Ret::err();
}

const script::MemberTable& Filler::scriptMemberTable()
{
    using M = script::Members<Filler>;
    // Built on the first call and shared by all Filler objects, so the lambdas capture nothing and
    // get the object as their first parameter.
    static const script::MemberTable t = script::MemberTable::make<Filler, script::ScrivoObject>({
        M::method("GetF", [](Filler&, script::MemberArgs& a)
                  { return answer(InPlace::writeFloat(a.object(0), 2.5f)); }),
        M::method("GetV", [](Filler&, script::MemberArgs& a)
                  { return answer(InPlace::writeVector(a.object(0), D3DXVECTOR3(1, 2, 3))); }),
        M::method("GetI", [](Filler&, script::MemberArgs& a)
                  { return answer(InPlace::writeInteger(a.object(0), 42)); }),
        M::method("GetL",
                  [](Filler&, script::MemberArgs& a) {
                      return answer(InPlace::writeList(a.object(0), {7, 8, 9}));
                  }),
        M::method("SetV", [](Filler& f, script::MemberArgs& a)
                  { return answer(InPlace::readVector(a.object(0), f.readVector)); }),
        M::method("SetL", [](Filler& f, script::MemberArgs& a)
                  { return answer(InPlace::readList(a.object(0), f.readList)); }),
    });
    return t;
}

TEST(InPlaceValues, ScriptValuesAreFilledInPlace)
{
    script::VREFT<Filler> f(new Filler());
    // The nines differ from every number the methods write, so an untouched component can be told
    // from a written one.
    f->setVar("vf", new script::Vector3Object(9, 9, 9));
    f->setVar("vv", new script::Vector3Object(9, 9, 9));
    f->scripttxt("var ai = [5, 6]; var al = []; GetF(vf); GetV(vv); GetI(ai); GetL(al);"
                 "ni = ai.length; i0 = ai[0]; nl = al.length; l2 = al[2];");
    auto* vf = dynamic_cast<script::Vector3Object*>(f->getVar("vf").get());
    auto* vv = dynamic_cast<script::Vector3Object*>(f->getVar("vv").get());
    ASSERT_TRUE(vf && vv);
    EXPECT_EQ(vf->get(0), 2.5f); // a single float goes to x
    EXPECT_EQ(vf->get(1), 9.0f);
    EXPECT_EQ(vv->get(0), 1.0f);
    EXPECT_EQ(vv->get(1), 2.0f);
    EXPECT_EQ(vv->get(2), 3.0f);
    // The array held 5 and 6, yet its length is now 1: writing an integer replaces the whole
    // content and not just the first element.
    EXPECT_EQ(f->getVar("ni")->to_long(), 1);
    EXPECT_EQ(f->getVar("i0")->to_long(), 42);
    EXPECT_EQ(f->getVar("nl")->to_long(), 3);
    EXPECT_EQ(f->getVar("l2")->to_long(), 9);

    f->scripttxt("var v = vv; v.x = 4; SetV(v); SetL([3, 1, 2]);");
    // Only x is set by this script; 2 and 3 are what GetV wrote into vv earlier, so the vector
    // read is (4, 2, 3).
    EXPECT_EQ(f->readVector, D3DXVECTOR3(4, 2, 3));
    EXPECT_EQ(f->readList, (std::vector<long>{3, 1, 2}));
}

TEST(InPlaceValues, AnythingElseIsRefusedAndNothingIsWritten)
{
    // Each row calls one method by name with one argument list. The three script objects are
    // shared by the rows and checked after the loop, so a write by any refused call would still
    // show.
    script::VREFT<Filler> f(new Filler());
    script::VREF vector2(new script::Vector2Object(9, 9));
    script::VREF vector3(new script::Vector3Object(9, 9, 9));
    script::VREF array(new script::ArrayObject());
    struct Case
    {
        const char* method;
        script::ARGS args;
        bool refused;
    };
    // The refused kinds are plain numbers, text, a missing argument and an object of the wrong
    // type. The last row is the counterpart: a single float fits a two-component vector, although
    // a whole vector does not.
    const Case cases[] = {
        {"GetF", script::ARGS(5L), true},
        {"GetF", script::ARGS("text"), true},
        {"GetF", script::ARGS(), true},
        {"GetF", script::ARGS(array.get()), true},
        {"GetV", script::ARGS(12345678L), true},
        {"GetV", script::ARGS(vector2.get()), true}, // no room for z
        {"GetI", script::ARGS(5L), true},
        {"GetI", script::ARGS(vector3.get()), true},
        {"GetL", script::ARGS("7,8,9"), true},
        {"GetL", script::ARGS(), true},
        {"SetV", script::ARGS(1L), true},
        {"SetL", script::ARGS(1L), true},
        {"GetF", script::ARGS(vector2.get()), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(f->fun(c.method, c.args).isError(), c.refused);
    }
    auto* v3 = dynamic_cast<script::Vector3Object*>(vector3.get());
    EXPECT_EQ(v3->get(0), 9.0f);
    EXPECT_EQ(dynamic_cast<script::ArrayObject*>(array.get())->size(), 0);
    // The accepted GetF wrote x only. A refused GetV that had begun to write before giving up
    // would have left 2 in y.
    EXPECT_EQ(dynamic_cast<script::Vector2Object*>(vector2.get())->get(1), 9.0f);
    // A failed read leaves its destination alone too: both members still have their initial
    // values.
    EXPECT_EQ(f->readVector, D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(f->readList.empty());
}
} // namespace
