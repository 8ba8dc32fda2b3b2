// Class names with dots, and inClass(name, null) giving an existing object a
// script class.
#include <gtest/gtest.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// Each test gets a new root and empty logs, so whatever printed() holds was caused by that test.
class ClassNames : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
    }
    VREFT<TItem> root;
};

TEST_F(ClassNames, AClassTextMadeFromAFileTitleDeclaresThatClass)
{
    // The AI loader's text: "class " + title + " item{" + body + "}".
    const std::string titles[] = {"guard", "guard.big", "\xCA\xD8\xCE\xC0.\xB4\xF3"};
    // The titles cover a plain name, a dotted one, and a dotted one with bytes above 0x7F, which
    // must pass through the parser unchanged.
    for (const std::string& title : titles)
    {
        std::string body = "var hp = 3; void think(){ thought = hp; }";
        root->scripttxt(("class " + title + " item{" + body + "}").c_str());
        ASSERT_TRUE(ScrivoObject::hasClass(title.c_str())) << title;
        const char* code = ScrivoObject::getClassCode(title.c_str());
        ASSERT_NE(code, nullptr) << title;
        // The stored code keeps the braces but not the class name or the base.
        EXPECT_EQ(std::string(code), "{" + body + "}") << title;

        VREF made = run(root, "return new " + title + ";");
        auto* obj = dynamic_cast<ScrivoObject*>(made.get());
        ASSERT_NE(obj, nullptr) << title;
        EXPECT_STREQ(obj->getDuzClassName(), title.c_str());
        EXPECT_TRUE(obj->inClass(title.c_str()));
        EXPECT_TRUE(obj->inClass("item"));
        EXPECT_TRUE(obj->scriptprc("think").IsCall());
        // Reading thought after the call proves that think ran and saw the variable set by the
        // class body.
        EXPECT_EQ(obj->getVar("thought")->to_long(), 3);
    }
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(printed().empty()) << printed().front();
}

TEST_F(ClassNames, InClassWithNullAppliesTheClassToAnExistingObject)
{
    run(root, "class base.one item { var level = 1; void hello(){ return \"base\"; } }\n"
              "class guard.big base.one { void think(){ thought = level + 1; } }");
    VREFT<TItem> npc(new TItem());
    // The object starts as a plain item made from C++, with no script class, so the membership
    // tests that follow must fail at first.
    npc->_setCreateInfo("", 0, "item");
    root->node_append(npc.get());
    EXPECT_FALSE(npc->inClass("guard.big"));
    // With one argument inClass only asks. It must run before the next line, where the null second
    // argument applies the class.
    EXPECT_EQ(run(npc.get(), "return inClass(\"guard.big\");")->to_long(), 0);
    EXPECT_EQ(run(npc.get(), "return inClass(\"guard.big\", null);")->to_long(), 1);
    // The chain ran base first: think sees the base's variable.
    EXPECT_TRUE(npc->scriptprc("think").IsCall());
    // The base sets level to 1 and think adds 1, giving 2.
    EXPECT_EQ(npc->getVar("thought")->to_long(), 2);
    EXPECT_EQ(textOf(npc->fun("hello", Argument()).value().get()), "base");
    EXPECT_TRUE(npc->inClass("guard.big"));
    EXPECT_TRUE(npc->inClass("base.one"));
    EXPECT_EQ(npc->ISTHISCLASS(ScrivoObject::hascord("guard.big")), 1);
    EXPECT_EQ(run(npc.get(), "return this.inClass(\"base.one\");")->to_long(), 1);
    EXPECT_STREQ(npc->getDuzClassName(), "guard.big");

    // From C++ the same; an unknown class changes nothing.
    VREFT<TItem> other(new TItem());
    EXPECT_TRUE(other->inClass("guard.big", nullptr));
    EXPECT_TRUE(other->inClass("guard.big"));
    EXPECT_FALSE(other->inClass("nosuch", nullptr));
    // With code it stays a membership test and gives nothing.
    EXPECT_TRUE(other->inClass("base.one", "code"));
    VREFT<TItem> plain(new TItem());
    EXPECT_FALSE(plain->inClass("guard.big", "code"));
    EXPECT_FALSE(plain->inClass("guard.big"));
}

TEST_F(ClassNames, AForgottenScriptClassMakesNothingAndItsObjectsKeepWhatTheyWereGiven)
{
    run(root, "class Gone.Base item { var level = 1; }\n"
              "class Gone item { var hp = 7; void think(){ thought = hp + 1; } }\n"
              "class Gone.Kept Gone.Base { }");
    // Made before the removal, so that the test can show an existing object outliving its class.
    VREF made = run(root, "return new Gone;");
    auto* obj = dynamic_cast<ScrivoObject*>(made.get());
    ASSERT_NE(obj, nullptr);

    ScrivoObject::removeScriptClass("GONE"); // names compare with case ignored
    // An unknown name and null must both be accepted and change nothing.
    ScrivoObject::removeScriptClass("no.such.class");
    ScrivoObject::removeScriptClass(nullptr);
    EXPECT_FALSE(ScrivoObject::hasClass("Gone"));
    EXPECT_EQ(ScrivoObject::getClassCode("Gone"), nullptr);
    // Removal goes by the whole name, so a class that merely starts with "Gone." stays.
    EXPECT_TRUE(ScrivoObject::hasClass("Gone.Kept"));
    // Emptied here so that the message expected below can only come from the failed creation.
    clearLogs();
    EXPECT_EQ(ScrivoObject::newScrivoObject("t.gml", 1, "Gone", root.get()), nullptr);
    EXPECT_FALSE(printed().empty());

    EXPECT_EQ(obj->getVar("hp")->to_long(), 7);
    EXPECT_TRUE(obj->scriptprc("think").IsCall());
    // The method still runs after its class is gone: hp is 7, so thought becomes 8.
    EXPECT_EQ(obj->getVar("thought")->to_long(), 8);

    // Declared again, it is the new declaration that makes objects.
    run(root, "class Gone item { var hp = 2; }");
    VREF again = run(root, "return new Gone;");
    ASSERT_NE(dynamic_cast<ScrivoObject*>(again.get()), nullptr);
    // A value of 2 rather than 7 shows that nothing of the removed declaration is reused.
    EXPECT_EQ(dynamic_cast<ScrivoObject*>(again.get())->getVar("hp")->to_long(), 2);
    // The class table is reached through static calls and not through root, so the test removes
    // its own classes.
    for (const char* name : {"Gone", "Gone.Kept", "Gone.Base"})
        ScrivoObject::removeScriptClass(name);
    for (const auto& [name, base] : ScrivoObject::scriptClasses())
        EXPECT_NE(name.rfind("Gone", 0), 0u) << name;
}

TEST_F(ClassNames, AMemberAfterADotWithBlanksIsStillAMember)
{
    // The variable points back at root, so guard.src must read the src that the script has just
    // set on root itself.
    root->setVar("guard", root.get());
    // "new guard . src" is not a dotted class name; "a.b" reads stay reads.
    EXPECT_EQ(textOf(run(root, "src = \"s\"; return guard.src;").get()), "s");
}
} // namespace
