// ObjDefine objects made in gml load object-definition tables into the one
// reader they share; a file that gives no rows shows the alert with its path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "excel.h"
#include "item/itemtest.h"
#include "pluginclasses.h"
#include "start/kscclasses.h"
#include "util/objdefine.h"

namespace
{
// Makes two ObjDefine objects, a and b, by script and feeds them small CSV files from a temporary
// folder that each test gets for itself. Files are loaded either by a script line or by the load
// helper, and the result is read from ksc::ObjDefReader(), which is reached without either object.
// Since that table is shared, a test first loads the rows it counts on.
class ObjDefineTest : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite() { lumo2::registerPluginClasses(ksc::builtClasses()); }

    void SetUp() override
    {
        TreeTest::SetUp();
        std::string tmpl = testing::TempDir() + "objdefXXXXXX";
        // mkdtemp writes the final name over the six X characters in the string's own buffer, so
        // the folder can be taken from tmpl only after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        folder = tmpl + "/";
        windowA->lml("a = new ObjDefine; b = new ObjDefine;");
    }
    void TearDown() override
    {
        // The tree, the garbage and the base fixture go first and the folder last, so the files
        // stay in place as long as objects may exist.
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    // A table of a header and the given number of rows.
    std::string table(const char* name, int rows)
    {
        // With rows = 2 the file holds "id,name", "1,obj1" and "2,obj2"; with 0 only the header.
        // Binary mode keeps the written line ends as they are.
        const std::string path = folder + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("id,name\r\n", f);
        for (int i = 0; i < rows; ++i)
            std::fprintf(f, "%d,obj%d\r\n", i + 1, i + 1);
        std::fclose(f);
        return path;
    }
    script::CFUNRESULT load(const char* object, const std::string& path)
    {
        // Calls the method directly so that the test gets its result object; the name is one of
        // the script variables from SetUp.
        ObjDefine* o = dynamic_cast<ObjDefine*>(windowA->getObjectOfValue(object));
        EXPECT_NE(o, nullptr);
        return o->script_callfunc(script::idOf("LoadObjDef"), script::ARGS(path.c_str()), nullptr);
    }
    std::string alertFor(const std::string& path)
    {
        return "ObjDefine 的LoadObjDef指定的文件名称不对,[" + path + "]";
    }
    std::string folder;
};

TEST_F(ObjDefineTest, ALoadedTableIsSharedAndTheNextFileReplacesIt)
{
    const std::string first = table("first.csv", 2);
    const std::string second = table("second.csv", 3);
    windowA->lml(("a.LoadObjDef(\"" + first + "\");").c_str());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ksc::ObjDefReader().getYcount(), 2);
    // Column and row count from 0 and the header is left out: column 1 of row 1 is the name in the
    // second data row.
    EXPECT_STREQ(ksc::ObjDefReader().getString(1, 1, 0), "obj2");
    // Loaded through the other object, the second file is the one table.
    windowA->lml(("b.LoadObjDef(\"" + second + "\");").c_str());
    EXPECT_TRUE(boxes.empty());
    // Three rows, not five: the second file replaces the first instead of adding to it.
    EXPECT_EQ(ksc::ObjDefReader().getYcount(), 3);
    EXPECT_STREQ(ksc::ObjDefReader().getString(1, 2, 0), "obj3");
    // Deleting an object leaves the table.
    windowA->lml("a.del();");
    // Collecting now makes sure the deleted object is really released before the table is counted
    // again.
    script::ScrivoObject::collectGarbage();
    EXPECT_EQ(ksc::ObjDefReader().getYcount(), 3);
}

TEST_F(ObjDefineTest, AFileWithoutRowsShowsTheAlertWithItsPathAndSucceeds)
{
    const std::string good = table("good.csv", 2);
    const std::string headerOnly = table("header.csv", 0);
    const std::string missing = folder + "missing.csv";
    for (const std::string& path : {missing, headerOnly})
    {
        SCOPED_TRACE(path);
        // Each round starts from a table of two rows, so the count at the end shows that the bad
        // file cleared it.
        ASSERT_TRUE(load("a", good).IsCall());
        // Leaves only the box of the bad load to be counted.
        boxes.clear();
        script::CFUNRESULT r = load("b", path);
        // The script sees a normal call; the alert is the only report of the failure.
        EXPECT_TRUE(r.IsCall());
        EXPECT_FALSE(r.isError());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, alertFor(path));
        // The table of the file before is gone too.
        EXPECT_LE(ksc::ObjDefReader().getYcount(), 0);
    }
}

TEST_F(ObjDefineTest, WithoutAnArgumentTheAlertHasAnEmptyPath)
{
    windowA->lml("a.LoadObjDef();");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, alertFor(""));
}

TEST_F(ObjDefineTest, APathWithFormatCharactersIsShownAsItIs)
{
    // The file does not exist, so its path goes into the alert. Used as a format, "%s%d" would be
    // replaced or read absent arguments; the exact comparison shows it is not.
    const std::string odd = folder + "100%s%d.csv";
    ASSERT_TRUE(load("a", odd).IsCall());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, alertFor(odd));
}
} // namespace
