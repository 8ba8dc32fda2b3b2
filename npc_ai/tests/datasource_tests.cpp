// The CSV and Access stores behind "ItemData", driven from gml: the file
// each data set names, the bytes a save writes, records found, rewritten
// and appended, headers that do not match, and Access rows read by column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "aidata/datadefine.h"
#include "aidata/datasource.h"
#include "lumofile.h"
#include "npcdb.h"
#include "npcscript.h"
#include "qfxsavefile.h"

namespace
{
namespace fs = std::filesystem;

// Reads in binary so that the \r\n line ends can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Written behind the runtime's back, as a designer edits a table: the
// runtime's cached copy is dropped, as its file watch does.
void WriteAll(const fs::path& file, const std::string& bytes)
{
    {
        // The inner block closes the stream, which flushes it, before the cached copy is dropped;
        // otherwise the next load could read an incomplete file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    File::removeFromeMem(file.string().c_str());
}

// A definition "npc" of speed (Int32 property), title (String property)
// and hp (Var), a CSV store in a folder of the test's own, and one data
// item on a "DataTarget".
class CsvScript : public NpcScript
{
protected:
    // The base set-up comes first because Run needs its runtime. The CSV file itself is not
    // created, so each test starts without one.
    void SetUp() override
    {
        NpcScript::SetUp();
        // A writable array, as mkdtemp replaces the X's in place. The folder has to be made before
        // the script below, which takes its path.
        char name[] = "/tmp/npcdata_csvXXXXXX";
        folder = mkdtemp(name);
        // The defaults 1, "nobody" and 10 differ from the values the tests store and expect to
        // load, so a cell that fell back to its default is recognisable.
        Run("def = new ScriptDataDefine; def.DataName(\"npc\");"
            "def.AddDataDef(0, \"speed\", \"Int32\", \"speed\", \"\", \"1\");"
            "def.AddDataDef(1, \"title\", \"String\", \"title\", \"\", \"nobody\");"
            "def.AddDataDef(2, \"hp\", \"Var\", \"\", \"hp\", \"10\");"
            "csv = new CSVDB; csv.SavePath = \"" +
            folder.string() +
            "\";"
            "obj = new DataTarget; d = new ItemData; d.DataObj(obj); d.datadef(def); d.dbobj(csv);");
        obj = Var<DataTarget>("obj");
        ASSERT_NE(obj, nullptr);
        file = folder / "npc.csv";
    }
    void TearDown() override
    {
        // The runtime ends first, while the folder its store names still exists.
        NpcScript::TearDown();
        fs::remove_all(folder);
    }
    // Saves record id with the target holding these values.
    void Save(int id, long speed, const std::string& title, const std::string& hp)
    {
        // Fills the three places the definition reads from: two properties of the target and the
        // script variable hp.
        obj->speed = speed;
        obj->title = title;
        obj->setVar("hp", hp.c_str());
        // The id must be set before SaveData, which uses it. The answer is dropped, so tests that
        // need it call Data_Save on the store directly.
        Run("d.dataid(" + std::to_string(id) + "); d.SaveData();");
    }
    // Loads record id into a fresh target; false when nothing was written.
    bool Load(int id)
    {
        // Success is judged by the write log, so it has to be empty before the load. The "<unset>"
        // texts show a title or hp the load did not reach; speed is not reset and may still hold
        // an earlier value.
        obj->writes.clear();
        obj->title = "<unset>";
        obj->setVar("hp", "<unset>");
        Run("d.dataid(" + std::to_string(id) + "); d.LoadData();");
        return !obj->writes.empty();
    }
    // Needs hp to exist on the target, which Save and Load both see to by setting it first.
    std::string Hp() { return std::string(obj->getOwnVar("hp")->to_string()); }

    fs::path folder;
    fs::path file;
    DataTarget* obj = nullptr;
};

TEST_F(CsvScript, SavePathNamesTheFolderOfTheDataSetsFile)
{
    CSVDB* csv = Var<CSVDB>("csv");
    const DataDefine& def = Var<ScriptObjDataDefine>("def")->define;
    // The name is the SavePath, a slash, the definition's name and ".csv". It is worked out on
    // each call, so a new SavePath counts at once, and without one there is no leading slash.
    EXPECT_EQ(csv->io.FileName(def), folder.string() + "/npc.csv");
    Run("csv.SavePath = \"ai\";");
    EXPECT_EQ(csv->io.FileName(def), "ai/npc.csv");
    Run("bare = new CSVDB;");
    EXPECT_EQ(Var<CSVDB>("bare")->io.FileName(def), "npc.csv");

    // Without a folder the file lies in the current folder: the runtime's,
    // which a script loaded earlier in the process has fixed to the working
    // folder of that time, so both move.
    const fs::path before = fs::current_path();
    const std::string runtimeBefore = File::getCurPath();
    fs::current_path(folder);
    File::setCurPath((folder.string() + "/").c_str());
    Run("d.dbobj(bare);");
    Save(3, 4, "x", "5");
    // Both folders go back before the checks and before TearDown removes the test's folder,
    // because they belong to the process and later tests share them.
    fs::current_path(before);
    // When the runtime had no folder yet, it gets the former working folder with the trailing
    // slash that the call above also passes.
    File::setCurPath(runtimeBefore.empty() ? (before.string() + "/").c_str() : runtimeBefore.c_str());
    EXPECT_TRUE(fs::exists(folder / "npc.csv"));
    fs::create_directory(folder / "ai");
    Run("sub = new CSVDB; sub.SavePath = \"" + (folder / "ai").string() + "\"; d.dbobj(sub);");
    Save(3, 4, "x", "5");
    EXPECT_TRUE(fs::exists(folder / "ai" / "npc.csv"));
}

TEST_F(CsvScript, SavingIntoAMissingFileWritesTheHeaderAndOneQuotedRow)
{
    ASSERT_FALSE(fs::exists(file));
    Save(5, 3, "guard", "40");
    // The header takes the field names in id order after ID. Values are quoted, the id is not, and
    // each line ends in \r\n.
    EXPECT_EQ(ReadAll(file), "ID,speed,title,hp\r\n5,\"3\",\"guard\",\"40\"\r\n");
    EXPECT_TRUE(hooks.boxes.empty());
    ASSERT_TRUE(Load(5));
    EXPECT_EQ(obj->speed, 3);
    EXPECT_EQ(obj->title, "guard");
    EXPECT_EQ(Hp(), "40");
}

TEST_F(CsvScript, AnExistingRecordIsRewrittenInPlaceAndANewOneAppended)
{
    // The cells start unquoted on purpose: saving record 5 writes the whole file anew, so the
    // untouched record 6 comes out quoted as well, with the same values.
    WriteAll(file, "ID,speed,title,hp\r\n5,1,a,2\r\n6,7,b,8\r\n");
    Save(5, 9, "c", "11");
    EXPECT_EQ(ReadAll(file), "ID,speed,title,hp\r\n5,\"9\",\"c\",\"11\"\r\n6,\"7\",\"b\",\"8\"\r\n");
    // No row has id 12, so the record goes after the last one and the others keep their places.
    Save(12, 0, "d", "1");
    EXPECT_EQ(ReadAll(file), "ID,speed,title,hp\r\n5,\"9\",\"c\",\"11\"\r\n6,\"7\",\"b\",\"8\"\r\n"
                             "12,\"0\",\"d\",\"1\"\r\n");
    ASSERT_TRUE(Load(6));
    EXPECT_EQ(obj->speed, 7);
    EXPECT_EQ(obj->title, "b");
}

TEST_F(CsvScript, ACellsValuesLoadJoinedAndAnEmptyCellGivesTheDefault)
{
    // Row 5 has two values in its title cell and an empty hp. Row 7 has an empty speed and ends
    // after the title, so its hp cell does not exist at all.
    WriteAll(file, "ID,speed,title,hp\r\n5,2,a;b,\r\n7,,\"x\"\r\n");
    ASSERT_TRUE(Load(5));
    EXPECT_EQ(obj->title, "a;b");
    EXPECT_EQ(Hp(), "10");
    ASSERT_TRUE(Load(7));
    EXPECT_EQ(obj->speed, 1) << "the default of an empty cell";
    EXPECT_EQ(obj->title, "x");
    EXPECT_EQ(Hp(), "10") << "a row shorter than the header";
    EXPECT_FALSE(Load(8)) << "a missing record";
    EXPECT_TRUE(hooks.boxes.empty());
}

// Goes through no file, a file of no bytes and a file with only its header. The last has matching
// columns, so what fails there is finding the record.
TEST_F(CsvScript, AMissingOrEmptyFileFailsALoadSilently)
{
    EXPECT_FALSE(Load(5));
    WriteAll(file, "");
    EXPECT_FALSE(Load(5));
    WriteAll(file, "ID,speed,title,hp\r\n");
    EXPECT_FALSE(Load(5));
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST_F(CsvScript, AHeaderThatDoesNotMatchFailsLoadAndSaveWithTheNote)
{
    const std::string src = (folder / "npc.csv").string();
    // The table below keeps pointers to these buffers, so they have to stay in scope as long as
    // the cases run.
    char seven[1024], eight[1024];
    std::snprintf(seven, sizeof seven, NpcMindText(7), src.c_str(), "npc");
    // The 1 is the column of the wrong name: after ID, speed is 0 and title is 1, and the third
    // case has "name" in that place.
    std::snprintf(eight, sizeof eight, NpcMindText(8), src.c_str(), "npc", 1);
    const struct
    {
        const char* what;
        std::string bytes;
        const char* box;
    } cases[] = {
        {"one column too many", "ID,speed,title,hp,extra\r\n5,1,2,3,4\r\n", seven},
        {"one column too few", "ID,speed,title\r\n5,1,2\r\n", seven},
        {"a wrong name", "ID,speed,name,hp\r\n5,1,2,3\r\n", eight},
    };
    for (const auto& c : cases)
    {
        WriteAll(file, c.bytes);
        hooks.Reset();
        EXPECT_FALSE(Load(5)) << c.what;
        ASSERT_EQ(hooks.boxes.size(), 1u) << c.what;
        EXPECT_EQ(hooks.boxes[0], c.box) << c.what;
        EXPECT_EQ(hooks.captions[0], "Note");
        // Cleared between load and save, so each of them has to raise the box by itself.
        hooks.Reset();
        CSVDB* csv = Var<CSVDB>("csv");
        ItemDataRW* d = Var<ItemDataRW>("d");
        // Called on the store directly because the answer matters here and the Save helper drops
        // it.
        EXPECT_FALSE(csv->io.Data_Save(*d->definition, *d, 5)) << c.what;
        ASSERT_EQ(hooks.boxes.size(), 1u) << c.what;
        EXPECT_EQ(hooks.boxes[0], c.box) << c.what;
        EXPECT_EQ(ReadAll(file), c.bytes) << c.what << ": the file is left as it was";
    }
}

TEST_F(CsvScript, ValuesRoundTripAsWritten)
{
    // Several of these contain characters the file format itself uses: the comma, the quote, the
    // semicolon and a line feed inside a cell.
    const char* values[] = {
        "a,b", "say \"hi\"", "\"", "x;y", "one;two;three", "\xD6\xD0\xCE\xC4", "\x95\x5C,\x81\x40", "line\nfeed", "",
    };
    int id = 1;
    for (const char* v : values)
    {
        // Each text goes into both the property and the script variable, under a new id that is
        // also the speed, so the file grows by one record per round.
        Save(id, id, v, v);
        ASSERT_TRUE(Load(id)) << v;
        const std::string want = *v ? v : "nobody"; // an empty value reads back as the default
        EXPECT_EQ(obj->title, want) << v;
        EXPECT_EQ(Hp(), *v ? want : "10") << v;
        EXPECT_EQ(obj->speed, id);
        ++id;
    }
    // Every earlier record is still there as saved.
    ASSERT_TRUE(Load(2));
    EXPECT_EQ(obj->title, "say \"hi\"");
}

TEST_F(CsvScript, AValueTheFileCannotKeepOrAFailedWriteLeavesTheOldFile)
{
    Save(5, 3, "guard", "40");
    // A good save comes first, so there are old bytes that both failing saves below must leave
    // alone.
    const std::string old = ReadAll(file);
    CSVDB* csv = Var<CSVDB>("csv");
    ItemDataRW* d = Var<ItemDataRW>("d");
    // A carriage return inside a value is refused: the save answers false and the file keeps its
    // bytes. A line feed, by contrast, is accepted in the round trip test.
    obj->title = "cr\rinside";
    EXPECT_FALSE(csv->io.Data_Save(*d->definition, *d, 5));
    EXPECT_EQ(ReadAll(file), old);
    obj->title = "fine";
    qfx::qfxSaveFileFailStepForTest(2);
    const bool saved = csv->io.Data_Save(*d->definition, *d, 5);
    // The forced failure is switched off before any check, since it would otherwise hit later
    // saves too.
    qfx::qfxSaveFileFailStepForTest(0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadAll(file), old);
    std::error_code ec;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        files += entry.is_regular_file();
    // The one file is npc.csv from the first save; a leftover of the failed write would raise the
    // count.
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
    ASSERT_TRUE(Load(5));
    EXPECT_EQ(obj->title, "guard");
}

// ---- Access ----

// The table npcdata: hp (Int32) into the target's speed, speed (Float)
// into its rate, title (String) and a column past the row's end (Object)
// into script variables of their names.
class MdbScript : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        // Called for its effect, as the result is dropped, and placed before the script that names
        // aidata.mdb. The tests later look for that file under the folder this returns.
        npcdb::DataFolder();
        // The names cross over: the field hp goes to the property speed, and the field speed to
        // rate. Both title and past are Var fields and land in script variables.
        Run("def = new ScriptDataDefine; def.DataName(\"npcdata\");"
            "def.AddDataDef(1, \"hp\", \"Int32\", \"speed\", \"\", \"\");"
            "def.AddDataDef(2, \"speed\", \"Float\", \"rate\", \"\", \"\");"
            "def.AddDataDef(3, \"title\", \"Var\", \"\", \"title\", \"none\");"
            "def.AddDataDef(9, \"past\", \"Var\", \"\", \"past\", \"far\");"
            "mdb = new MDBDB; mdb.SetMDB = \"aidata.mdb\";"
            "obj = new DataTarget; d = new ItemData; d.DataObj(obj); d.datadef(def); d.dbobj = mdb;");
        // The store is wired with the property form, the one that takes an MDBDB. A refused store
        // raises no alert, so it is checked here.
        ASSERT_NE(Var<ItemDataRW>("d")->source, nullptr);
    }
    std::string VarText(const char* name)
    {
        script::VREF v = Var<DataTarget>("obj")->getOwnVar(name);
        return v ? std::string(static_cast<const char*>(v->to_string())) : std::string("<none>");
    }
};

TEST_F(MdbScript, ColumnsLoadByTheFieldsTypes)
{
    // Both rows load into the same target, so "none" in the second shows that the default replaces
    // the title left by the first. The Float column arrives as text with six decimals, 1.5 as
    // "1.500000".
    const struct
    {
        int id;
        long speed;
        const char* rate;
        const char* title;
    } cases[] = {
        {1, 250, "1.500000", "\xCA\xD8\xCE\xC0"},
        {2, -7, "0.250000", "none"}, // a NULL text gives the default
    };
    DataTarget* obj = Var<DataTarget>("obj");
    for (const auto& c : cases)
    {
        obj->writes.clear();
        Run("d.dataid(" + std::to_string(c.id) + "); d.LoadData();");
        EXPECT_EQ(obj->speed, c.speed) << c.id;
        EXPECT_EQ(obj->rate, c.rate) << c.id;
        EXPECT_EQ(VarText("title"), c.title) << c.id;
        EXPECT_EQ(VarText("past"), "far") << "a column past the row's end";
    }
    EXPECT_TRUE(hooks.logs.empty());
}

TEST_F(MdbScript, AMissingRowIsLoggedAndFailsAndSavingChangesNothing)
{
    DataTarget* obj = Var<DataTarget>("obj");
    ItemDataRW* d = Var<ItemDataRW>("d");
    d->dataId = 9;
    EXPECT_FALSE(d->LoadData());
    EXPECT_TRUE(hooks.Logged("从表npcdata中找不到数据ID:9"));
    // A missing row writes nothing, not even the defaults: title has a default of "none", yet the
    // variable was not created.
    EXPECT_EQ(VarText("title"), "<none>");
    const std::string before = ReadAll(npcdb::DataFolder() + "aidata.mdb");
    d->dataId = 1;
    obj->setVar("title", "changed");
    // Saving through the Access store answers true although the file stays the same byte for byte.
    // The load that follows brings back the stored title over "changed".
    EXPECT_TRUE(d->SaveData());
    EXPECT_EQ(ReadAll(npcdb::DataFolder() + "aidata.mdb"), before);
    ASSERT_TRUE(d->LoadData());
    EXPECT_EQ(VarText("title"), "\xCA\xD8\xCE\xC0");
}
} // namespace
