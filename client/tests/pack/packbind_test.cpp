// The package's server clock and its bindings: names registered per key,
// page objects found by the package's own "FindBindObj" and told of pack
// changes on their script, names no longer found dropped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <list>
#include <string>

#include "packtables.h"

namespace
{
// Runs an IPack that windowA's script makes, next to two items that write each OnPackDataChange
// they hear into their own "got" text. change() calls the package's handler directly with a key
// and a text, and got() reads back what reached an item. The script's FindBindObj steers the
// outcome: it finds "bag", finds "box" only while gone is 0, and returns 0 for other names.
class PackBind : public packtables::PackTree
{
protected:
    void SetUp() override
    {
        PackTree::SetUp();
        windowA->lml("bag = new Item { var got = \"\"; void OnPackDataChange(k, t) { got = got + k + \":\" + t + \";\"; } };\n"
                     "box = new Item { var got = \"\"; void OnPackDataChange(k, t) { got = got + k + \";\"; } };\n"
                     "var gone = 0;\n"
                     "bound = new IPack { void FindBindObj(n) { if (n == \"bag\") return bag; "
                     "if (n == \"box\" && gone == 0) return box; return 0; } };\n");
        bound = dynamic_cast<IPack*>(windowA->getObjectOfValue("bound"));
        ASSERT_NE(bound, nullptr);
    }
    void TearDown() override
    {
        // A plain pointer to an object the script made, so it is cleared before the base takes the
        // tree down.
        bound = nullptr;
        PackTree::TearDown();
    }
    std::string got(const char* item)
    {
        auto* object = dynamic_cast<Item*>(windowA->getObjectOfValue(item));
        return object ? std::string(object->getVar("got")->to_string().str()) : std::string("(none)");
    }
    script::CFUNRESULT change(long key, const char* text)
    {
        script::ARGS args(key);
        args.add(text);
        return bound->OnPackDataChange(args);
    }
    IPack* bound = nullptr;
};

TEST_F(PackBind, BoundObjectsHearChangesOfTheirKeyAndLostNamesAreDropped)
{
    // Registering a name twice under one key leaves one entry. "nobody" is accepted as well,
    // because names are looked up when a change comes, not when they are registered.
    bound->RegisterBindingArticle("bag", 3);
    bound->RegisterBindingArticle("bag", 3);
    bound->RegisterBindingArticle("box", 3);
    bound->RegisterBindingArticle("nobody", 3);
    bound->RegisterBindingArticle("box", 4);
    EXPECT_EQ(bound->bindings[3], (std::list<std::string>{"bag", "box", "nobody"}));

    EXPECT_FALSE(change(3, "a").isError());
    EXPECT_EQ(got("bag"), "3:a;");
    EXPECT_EQ(got("box"), "3;");
    EXPECT_EQ(bound->bindings[3], (std::list<std::string>{"bag", "box"})) << "the name not found is dropped";

    // From here FindBindObj returns 0 for "box", so the next change of key 3 drops it and its text
    // stays at "3;".
    windowA->lml("gone = 1;");
    EXPECT_FALSE(change(3, "b").isError());
    EXPECT_EQ(got("bag"), "3:a;3:b;");
    EXPECT_EQ(got("box"), "3;");
    EXPECT_EQ(bound->bindings[3], (std::list<std::string>{"bag"}));

    // A key nobody registered, and no arguments at all, do nothing.
    EXPECT_FALSE(change(5, "c").isError());
    EXPECT_FALSE(bound->OnPackDataChange(script::ARGS()).isError());
    EXPECT_EQ(got("bag"), "3:a;3:b;");
    // "box" can no longer be found, yet it stays under key 4: only a change of that key drops it.
    EXPECT_EQ(bound->bindings[4], (std::list<std::string>{"box"}));
}

TEST_F(PackBind, TheServerClockRunsFromTheLastSync)
{
    const int64_t now = int64_t(std::time(nullptr));
    // One second of slack, since the clock may tick between the two readings.
    EXPECT_LE(std::abs(pack->GetServerNow() - now), 1) << "the local clock until the first sync";
    pack->SetPackTime(now + 3600);
    EXPECT_LE(std::abs(pack->GetServerNow() - (now + 3600)), 1);
    pack->SetPackTime(-5);
    EXPECT_LE(std::abs(pack->GetServerNow() + 5), 1);
}
} // namespace
