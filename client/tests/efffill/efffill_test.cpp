// The effect table writer driven by gml on writable copies of the fixture
// databases: the row writers, their duplicate tests and free keys, the state
// script texts, the preload list and the preload scripts. Rows written are
// read back through EffTools by a second process over the same files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "effect/efffillmdb.h"
#include "effect/efftools.h"
#include "gamelib/fsm/ksstatebase.h"
#include "effectworld.h"
#include "k3dmaterial.h"
#include "qfxfile.h"
#include "scripttree.h"
#include "xbcfile.h"

// Drives a gml subclass of EffFillMdb and compares what each call returns, shows in boxes and
// leaves in the tables. The set-up empties the tables in memory, so a test's first write to a
// table gets key 0, and a counter in the script object tells a stored row from a reported
// duplicate. Most rows are read back through TBDATA in the same process; one test starts the
// program again to read them from the files. The preload tests build model, texture and list files
// in the work folder and compare the rows or scripts made from them. The function here empties
// tables in a database file directly through SQLite.
void effectworld::emptyInFile(const std::string& file, std::initializer_list<const char*> tables)
{
    sqlite3* db = nullptr;
    // A failed open leaves this function at once, so no DELETE is run; the test that called it
    // goes on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // SQLite can bind values but not table names, so the name is joined into the statement. A
    // table that fails is reported and the next ones are still emptied.
    for (const char* table : tables)
        EXPECT_EQ(sqlite3_exec(db, (std::string("DELETE FROM ") + table).c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
    sqlite3_close(db);
}

namespace
{
using effectworld::kClientDb;
using effectworld::kPreloadDb;
using effectworld::kSndDb;
using effectworld::writeFile;

// Rows a test made itself, held until the table is emptied.
std::vector<xref<TBDATA::CDBRow>>& kept()
{
    // One list for the whole process. It is not kept per table: emptying one table lets go of the
    // rows held for the others too.
    static std::vector<xref<TBDATA::CDBRow>> rows;
    return rows;
}

// Takes every row out of the in-memory table (the file keeps its rows).
void emptyTable(const char* db, const char* table)
{
    // The references go first, so that no row is still held from here when it is deleted below.
    kept().clear();
    xref<TBDATA::CDBTable> all(new TBDATA::CDBTable(db, table, true));
    // Goes from the last index down to 0, so that removing a row cannot move one still to be
    // visited. An empty table starts at -1 and skips the loop.
    for (int i = all->GetRowCount() - 1; i >= 0; --i)
        if (xref<TBDATA::CDBRow> row = all->GetRow(i))
            all->GetTableInterface()->DelDbRow(xref<CDBRowInterface>(row->GetRowInterface()));
}

// Opens the table anew for each count, so the number is that of the moment and not of an earlier
// view.
int rowCount(const char* db, const char* table)
{
    return TBDATA::CDBTable(db, table, true).GetRowCount();
}

// Looks a row up without making one: the last argument is 0 here and 1 where the tests create
// rows. The result is an object even when the key is absent, so ask IsValid before reading
// columns.
xref<TBDATA::CDBRow> rowOf(const char* db, const char* table, int keyColumn, int32_t key)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, keyColumn, &key, 0));
}

// Gives each test empty tables in memory and a script object f, whose variable written counts the
// OnFootOk calls. Tests that need other starting rows add them after this set-up.
class EffFillScript : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes before run(), which needs the script tree, and world() comes
        // before the first table is opened.
        ScriptTreeTest::SetUp();
        effectworld::world();
        for (const char* table : {"subeffect_main", "subeffect_bind", "subeffect_transform"})
            emptyTable(kClientDb, table);
        emptyTable(kPreloadDb, "eff_preload");
        emptyTable(kSndDb, "effsndDef");
        // The tool as a designer's page makes it: OnFootOk counts the writes.
        run("class TestFill EffFillMdb { var written = 0; void OnFootOk() { written = written + 1; } }"
            "f = new TestFill;");
    }
    void TearDown() override
    {
        // The held rows are released while the base fixture still stands.
        kept().clear();
        ScriptTreeTest::TearDown();
    }
    // Keeps the order in which the boxes came. Comparing with a list of one text therefore also
    // proves that there was no second box; a test with several phases clears boxes between them.
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& b : boxes)
            texts.push_back(b.text);
        return texts;
    }
};

// A duplicate answers with the key of the row already there, which looks like a successful write.
// Only the box and the unchanged counter tell the two apart.
TEST_F(EffFillScript, AnEqualMainRowIsReportedWithTheFirstKeyWhateverItsNote)
{
    EXPECT_EQ(num("return f.WriteEffMain(\"fire.k3f\", \"fmodel\", \"alpha\", 100, 2000, \"first\");"), 0);
    EXPECT_EQ(num("return f.written;"), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(num("return f.WriteEffMain(\"fire.k3f\", \"fmodel\", \"alpha\", 100, 2000, \"second\");"), 0);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"数据库中存在相同纪录,不包括note字段"});
    EXPECT_EQ(num("return f.written;"), 1);
    // Another life is another row.
    EXPECT_EQ(num("return f.WriteEffMain(\"fire.k3f\", \"fmodel\", \"alpha\", 100, 2001, \"third\");"), 1);
    EXPECT_EQ(num("return f.written;"), 2);

    // The note is still "first", so the duplicate did not overwrite the row. Columns 4 and 5 come
    // from no argument: the writer itself puts 1.0 and 0 there.
    xref<TBDATA::CDBRow> row = rowOf(kClientDb, "subeffect_main", 0, 0);
    ASSERT_TRUE(row->IsValid());
    EXPECT_STREQ(row->GetString(1), "fire.k3f");
    EXPECT_STREQ(row->GetString(2), "fmodel");
    EXPECT_STREQ(row->GetString(3), "alpha");
    EXPECT_EQ(row->GetFloat(4), 1.0f);
    EXPECT_EQ(row->GetInt(5), 0);
    EXPECT_EQ(row->GetInt(6), 100);
    EXPECT_EQ(row->GetInt(7), 2000);
    EXPECT_STREQ(row->GetString(8), "first");
}

// The search starts at the row count and goes up, so gaps below it stay open. With keys 0, 1, 2, 4
// the count is 4, which is taken, and the new key is 5; 3 is not reused. With 1 and 2 the count 2
// is taken, giving 3 and leaving 0 free.
TEST_F(EffFillScript, ANewRowTakesTheFirstFreeKeyAtOrAboveTheRowCount)
{
    struct Case
    {
        const char* table;
        std::vector<int32_t> keys;
        const char* write;
        long expect;
    } cases[] = {
        {"subeffect_bind", {0, 1, 2, 4}, "return f.WriteEffBind(\"b\", \"c\", 1, -1);", 5},
        {"subeffect_transform", {0, 1, 3}, "return f.WriteEffTrans(1, 2, 3, 4, 5, 6, 7, 8, 9);", 4},
        {"subeffect_main", {}, "return f.WriteEffMain(\"a\", \"fmodel\", \"\", 0, 0, \"\");", 0},
        {"subeffect_main", {1, 2}, "return f.WriteEffMain(\"a2\", \"fmodel\", \"\", 0, 0, \"\");", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.keys.size()));
        // The last two cases share a table. With row 0 of the third case left in, the fourth would
        // count three rows and find 3 free at once, without passing a taken key.
        emptyTable(kClientDb, c.table);
        for (int32_t key : c.keys)
        {
            xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(kClientDb, c.table, 0, &key, 1));
            ASSERT_TRUE(row->IsValid());
            // For the bind and main tables this text differs from the one the call writes, so the
            // call cannot end as a duplicate and answer with an existing key.
            row->SetString(1, "other");
            kept().push_back(row);
        }
        EXPECT_EQ(num(c.write), c.expect);
        EXPECT_TRUE(rowOf(kClientDb, c.table, 0, int32_t(c.expect))->IsValid());
    }
}

TEST_F(EffFillScript, TransformsWithinAHundredThousandthAreEqual)
{
    EXPECT_EQ(num("return f.WriteEffTrans(1, 2, 3, 0.5, 1.5, 0.25, 2, 2, 2);"), 0);
    // 0.000001 off in every column: the same row.
    EXPECT_EQ(num("return f.WriteEffTrans(1.000001, 2.000001, 3.000001, 0.500001, 1.500001, 0.250001, 2.000001, "
                  "2.000001, 2.000001);"),
              0);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"数据库中存在相同纪录"});
    // 0.0001 off in one column: a new row.
    EXPECT_EQ(num("return f.WriteEffTrans(1, 2, 3, 0.5, 1.5, 0.25, 2, 2, 2.0001);"), 1);
    // Three calls but two writes: the one within the tolerance did not call OnFootOk.
    EXPECT_EQ(num("return f.written;"), 2);
    xref<TBDATA::CDBRow> row = rowOf(kClientDb, "subeffect_transform", 0, 1);
    const float expect[9] = {1, 2, 3, 0.5f, 1.5f, 0.25f, 2, 2, 2.0001f};
    // Column 0 holds the key, so argument c is found in column c + 1.
    for (int c = 0; c < 9; ++c)
        EXPECT_FLOAT_EQ(row->GetFloat(c + 1), expect[c]) << c;

    // Bind rows are numbered in their own table and start at 0 again. The last call differs only
    // in its fourth argument, which is enough for a new row.
    EXPECT_EQ(num("return f.WriteEffBind(\"Bip01\", \"\", 2, 0);"), 0);
    EXPECT_EQ(num("return f.WriteEffBind(\"Bip01\", \"\", 2, 0);"), 0);
    EXPECT_EQ(num("return f.WriteEffBind(\"Bip01\", \"\", 2, 1);"), 1);
}

TEST_F(EffFillScript, StateScriptsAreStoredAsTheirTexts)
{
    // The text is not always in the order of the call: WriteEffDef with 1, 2, 3, 4 stores 1, 3, 2,
    // 4. The foot, fall, impact and weapon-down writers put in their own first number, 6 to 9,
    // while WriteTypeSnd takes it from the caller.
    struct Case
    {
        const char* call;
        const char* text;
        // DelEffDef is given no time; its 0.99 comes from the writer.
        float time;
        // Column 4 is 1 for the deletion and 0 for the scripts that create an effect or play a
        // sound.
        int kind;
    } cases[] = {
        {"f.DelEffDef(\"effsnd.mdb\", 12, 77);", "EffMgr.DelSubEff(77);", 0.99f, 1},
        {"f.WriteEffDef(\"effsnd.mdb\", 12, 0.5, 1, 2, 3, 4);", "EffMgr.CreateSingleEff(1,3,2,4);", 0.5f, 0},
        {"f.WriteFootSnd(\"effsnd.mdb\", 12, 0.25, \"x\", \"y\");", "SndMgr.PlaySound(6,\"x\",\"y\",-1,0);", 0.25f,
         0},
        {"f.WriteTypeSnd(\"effsnd.mdb\", 12, 0.1, 1, \"a\", \"b\", 2, 3, 4, 5, 6);",
         "SndMgr.PlaySound(1,\"a\",\"b\",2,3,4,5,6);", 0.1f, 0},
        {"f.WriteFallSnd(\"effsnd.mdb\", 12, 0.2, \"a\", \"b\", 1, 2, 3);", "SndMgr.PlaySound(7,\"a\",\"b\",-1,0,1,2,3);",
         0.2f, 0},
        {"f.WriteImpactSnd(\"effsnd.mdb\", 12, 0.3, \"a\", \"b\", 1, 2, 3);",
         "SndMgr.PlaySound(8,\"a\",\"b\",-1,0,1,2,3);", 0.3f, 0},
        {"f.WriteWeaponDown(\"effsnd.mdb\", 12, 0.4, \"a\", \"b\", 5);", "SndMgr.PlaySound(9,\"a\",\"b\",5,0);", 0.4f,
         0},
    };
    // Serves as the expected key and, after the loop, as the number of rows: seven calls use keys
    // 0 to 6 and leave 7.
    int key = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        // These writers return nothing, so the stored row is the proof that the call worked.
        EXPECT_EQ(text(c.call), "<none>");
        xref<TBDATA::CDBRow> row = rowOf(kSndDb, "effsndDef", 5, key);
        ASSERT_TRUE(row->IsValid());
        EXPECT_EQ(row->GetInt(0), 12);
        EXPECT_STREQ(row->GetString(1), c.text);
        EXPECT_FLOAT_EQ(row->GetFloat(2), c.time);
        EXPECT_EQ(row->GetInt(3), 200000);
        EXPECT_EQ(row->GetInt(4), c.kind);
        ++key;
    }
    EXPECT_EQ(num("return f.written;"), key);
    // The same text at a time within 0.00001 is the same row.
    run("f.WriteFootSnd(\"effsnd.mdb\", 12, 0.250001, \"x\", \"y\");");
    // A single box in the whole test also shows that none of the seven writes above was taken for
    // a duplicate.
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"数据库中存在相同纪录"});
    EXPECT_EQ(rowCount(kSndDb, "effsndDef"), key);
    // Another owner is another row.
    run("f.WriteFootSnd(\"effsnd.mdb\", 13, 0.25, \"x\", \"y\");");
    EXPECT_EQ(rowCount(kSndDb, "effsndDef"), key + 1);
}

// A database file that cannot store the row: the creation-failure alert, no
// row left in memory, no OnFootOk.
TEST_F(EffFillScript, ADatabaseThatCannotStoreGivesTheCreationFailure)
{
    // A database of its own, because its file permissions are changed below and the other tests
    // still write to the shared one.
    const std::string file = effectworld::world().data + "effsnd_ro.mdb";
    // Runs once per process even if the test is repeated: copy_file throws when the target already
    // exists.
    static const bool defined = [&]
    {
        std::filesystem::copy_file(std::string(KSC_EFFECT_FIXTURES) + kSndDb, file);
        tbdatafixture::defineDatabase("effsnd_ro.mdb");
        TBDATA::GetDBSetInterface()->SetRowKey("effsnd_ro.mdb", "effsndDef", 5, DBUSETYPE_NORMAL);
        return true;
    }();
    ASSERT_TRUE(defined);
    // Replaces the whole mode, so nobody keeps a write bit. Mode bits do not stop root, so the
    // write fails only for an ordinary user.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    run("f.WriteFootSnd(\"effsnd_ro.mdb\", 12, 0.25, \"x\", \"y\");");
    // Write permission is given back before the checks, so the file is usable again whatever they
    // find.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"建新纪录失败,是不是没锁定数据库 mdb effsnd_ro.mdb index 0"});
    // The row made in memory before the failed store was taken out again. Key 0, named in the box,
    // is therefore free for the second attempt.
    EXPECT_EQ(rowCount("effsnd_ro.mdb", "effsndDef"), 0);
    EXPECT_EQ(num("return f.written;"), 0);
    // Writable again: the row is stored.
    boxes.clear();
    run("f.WriteFootSnd(\"effsnd_ro.mdb\", 12, 0.25, \"x\", \"y\");");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(rowCount("effsnd_ro.mdb", "effsndDef"), 1);
    EXPECT_EQ(num("return f.written;"), 1);
}

// Each call is one argument short of the full form. The main and bind writers answer -1, the
// others nothing, and that includes WriteEffTrans, although it returns a key when it succeeds.
TEST_F(EffFillScript, TooFewArgumentsWriteNothing)
{
    struct Case
    {
        const char* call;
        const char* answer;
    } cases[] = {
        {"return f.WriteEffMain(\"a\", \"b\", \"c\", 1, 2);", "-1"},
        {"return f.WriteEffBind(\"a\", \"b\", 1);", "-1"},
        {"return f.WriteEffTrans(1, 2, 3, 4, 5, 6, 7, 8);", "<none>"},
        {"return f.WriteFootSnd(\"effsnd.mdb\", 12, 0.25, \"x\");", "<none>"},
        {"return f.WriteEffDef(\"effsnd.mdb\", 12, 0.5, 1, 2, 3);", "<none>"},
        {"return f.DelEffDef(\"effsnd.mdb\", 12);", "<none>"},
        {"return f.WriteTypeSnd(\"effsnd.mdb\", 12, 0.1, 1, \"a\", \"b\", 2, 3, 4, 5);", "<none>"},
        {"return f.ProcessPreLoad(\"list.csv\", 1);", "<none>"},
        {"return f.ProcessPreLoad2();", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.call), c.answer) << c.call;
    for (const char* table : {"subeffect_main", "subeffect_bind", "subeffect_transform"})
        EXPECT_EQ(rowCount(kClientDb, table), 0) << table;
    EXPECT_EQ(rowCount(kSndDb, "effsndDef"), 0);
    EXPECT_EQ(num("return f.written;"), 0);
    EXPECT_TRUE(boxes.empty());
}

// The flag belongs to the class and outlives a test, so it is cleared first. The second call shows
// that it is set and not toggled.
TEST_F(EffFillScript, RefreshDBRelationSetsTheFlagForGood)
{
    // The flag the state classes read before they bind their effect rows.
    KsStateBase::SetRelationRefresh(false);
    EXPECT_EQ(text("return f.RefreshDBRelation();"), "<none>");
    EXPECT_TRUE(KsStateBase::RelationRefresh());
    run("f.RefreshDBRelation();");
    EXPECT_TRUE(KsStateBase::RelationRefresh());
}

// Rows written by one process are rows of the files for the next: a second
// run of this program, reading the same data folder with every table read
// whole, finds them through EffTools.
TEST_F(EffFillScript, RowsWrittenAreStoredInTheFile)
{
    EXPECT_EQ(num("return f.WriteEffMain(\"stored.k3f\", \"particle\", \"glow\", 30, 400, \"kept\");"), 0);
    EXPECT_EQ(num("return f.WriteEffBind(\"Bip01 Head\", \"Bip01 Neck\", 3, -1);"), 0);
    EXPECT_EQ(num("return f.WriteEffTrans(1, 2, 3, 0.5, 1.5, 0.25, 2, 3, 4);"), 0);

    // The child has to end in execl or _exit. If it returned from here it would run the remaining
    // tests a second time beside the parent.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        // Set in the child only, so the parent's own run of the read-back test is still skipped.
        setenv("KSC_EFFECT_READBACK", effectworld::world().data.c_str(), 1);
        execl("/proc/self/exe", "efffill_readback", "--gtest_filter=EffFillReadBack.*", nullptr);
        // Reached only when execl fails. _exit skips the exit handlers copied from the parent, and
        // 127 makes the status check below fail.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is asked first. Status 0 then means
    // that no read-back test failed.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A plain test without the fixture, whose set-up would take the rows out of memory before they
// could be looked up.
TEST(EffFillReadBack, TheRowsOfTheFirstRun)
{
    if (!std::getenv("KSC_EFFECT_READBACK"))
        GTEST_SKIP() << "run by RowsWrittenAreStoredInTheFile";
    effectworld::world();
    SubEffMainInfo* main = EffTools::FindSubEffMain(0, 0);
    EXPECT_EQ(main->iFound, 1);
    EXPECT_EQ(main->sFile, "stored.k3f");
    EXPECT_EQ(main->sKind, "particle");
    EXPECT_EQ(main->sShader, "glow");
    // Not an argument of WriteEffMain; this is the writer's fixed 1.0 in column 4.
    EXPECT_EQ(main->fValue, 1.0f);
    EXPECT_EQ(main->iDelay, 30);
    EXPECT_EQ(main->iLife, 400);
    SubEffBindInfo* bind = EffTools::FindSubEffBind(0, 0);
    EXPECT_EQ(bind->iFound, 1);
    EXPECT_EQ(bind->sBone, "Bip01 Head");
    EXPECT_EQ(bind->sBone2, "Bip01 Neck");
    EXPECT_EQ(bind->iType, 3);
    EXPECT_EQ(bind->iPart, -1);
    SubEffTransInfo* trans = EffTools::FindSubEffTransform(0, 0);
    EXPECT_EQ(trans->iFound, 1);
    EXPECT_EQ(trans->vTrans2, K3Vector3(1, 2, 3));
    EXPECT_EQ(trans->vRot, K3Vector3(0.5f, 1.5f, 0.25f));
    EXPECT_EQ(trans->vScale2, K3Vector3(2, 3, 4));
}

// A model file with one material whose first stage names the texture, and
// the three texture values; values may be given another type.
std::string modelFile(const std::string& path, const char* stageTexture, const char* color, bool badCount = false,
                      uint32_t count = 1)
{
    XbcFileWrite w;
    // The same name with a float value, for a reader that expects an integer count.
    if (badCount)
        w.SetValueF("MtlCount", 1.0f);
    else
        w.SetValueDW("MtlCount", count);
    // The file gets just one material node whatever count says, so a larger count promises nodes
    // that do not exist. Only the first texture stage is named.
    k3d::_SharedMtlAtom atom;
    atom.TextFile[0] = stageTexture;
    atom.Save(w.AddNode("Mtl0"));
    if (color)
        w.SetValueS("ColorFile", color);
    w.SetValueS("Texture", "skin/body.bmp");
    VFile file;
    // Opening the file creates it but not its folder.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(file.Open(path.c_str(), VFile::modeCreate | VFile::modeWrite));
    EXPECT_EQ(w.Save(file), 1);
    file.Close();
    // Returning the path lets a call stand inside another: the temporary string lives until the
    // outer call has finished.
    return path;
}

// The rows of eff_preload by key: (file, group, kind).
std::vector<std::tuple<std::string, int, int>> preloadRows()
{
    // The map sorts by key, so the result shows the order in which rows were added, whatever order
    // the table gives them in.
    std::map<int, std::tuple<std::string, int, int>> byKey;
    TBDATA::CDBTable all(kPreloadDb, "eff_preload", true);
    for (int i = 0; i < all.GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = all.GetRow(i);
        const char* name = row->GetString(0);
        // A row without a file name is kept, with an empty name.
        byKey[row->GetInt(3)] = {name ? name : "", row->GetInt(1), row->GetInt(2)};
    }
    std::vector<std::tuple<std::string, int, int>> rows;
    for (auto& [key, row] : byKey)
        rows.push_back(row);
    return rows;
}

// One list entry is tried with eight endings and two extensions, 16 files in all. The textures of
// a model follow directly after it, before the next variant.
TEST_F(EffFillScript, TheListFollowsEveryEnvironmentVariantIntoItsTextures)
{
    const std::string root = effectworld::world().work + "pre1/effect/";
    const std::string textures = effectworld::world().work + "pre1/texture/";
    const char* variants[] = {"", "_mu", "_huo", "_xue", "_shui", "_sha", "_cao", "_shi"};
    std::vector<std::string> names;
    for (const char* v : variants)
        for (const char* ext : {".k3f", ".k3p"})
        {
            names.push_back(std::string("sword01") + v + ext);
            writeFile(root + names.back(), "not a model");
        }
    // Replaces the first of the 16 files with a real model. The other 15 are listed by name but
    // give no textures.
    modelFile(root + "sword01.k3f", "tex/a.b.dds", "skin\\glow.tga");
    // The model's names lose their folder, with either slash, and only the last extension:
    // tex/a.b.dds becomes a.b, tried as tga, DDS and jpg. For glow only the DDS exists, though the
    // model names a tga.
    for (const char* t : {"a.b.tga", "a.b.DDS", "a.b.jpg", "glow.DDS", "body.jpg"})
        writeFile(textures + t, "texture");
    writeFile(textures + "a.b.dds", "the lower-case name is not probed");
    // The first line is a heading. The next is trimmed and cut back to sword01, the empty line is
    // passed over, and an entry without files gives neither row nor box.
    writeFile(root + "list.csv", "name\r\n  sword01.k3f.bak\t\r\n\r\nmissing\r\n");

    run("f.ProcessPreLoad(\"" + root + "list.csv\", 7, \"" + root + "\");");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"处理完成"});
    std::vector<std::tuple<std::string, int, int>> expect;
    expect.push_back({"sword01.k3f", 7, 0});
    for (const char* t : {"a.b.tga", "a.b.DDS", "a.b.jpg", "glow.DDS", "body.jpg"})
        expect.push_back({t, 7, 1});
    for (size_t i = 1; i < names.size(); ++i)
        expect.push_back({names[i], 7, 0});
    EXPECT_EQ(preloadRows(), expect);

    // Already listed for the group: no row, but the textures are looked at
    // again (a new one is listed).
    writeFile(textures + "body.tga", "texture");
    run("f.ProcessPreLoad(\"" + root + "list.csv\", 7, \"" + root + "\");");
    // Listed last because it takes the next free key, although it belongs to the first model. That
    // makes 22 rows, and 44 after group 8.
    expect.push_back({"body.tga", 7, 1});
    EXPECT_EQ(preloadRows(), expect);
    // Another group lists them again.
    run("f.ProcessPreLoad(\"" + root + "list.csv\", 8, \"" + root + "\");");
    EXPECT_EQ(preloadRows().size(), expect.size() * 2);

    // A list without rows.
    boxes.clear();
    writeFile(root + "empty.csv", "name\r\n");
    run("f.ProcessPreLoad(\"" + root + "empty.csv\", 9, \"" + root + "\");");
    // The warning does not end the run: the box for completion still follows.
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"0条记录，不是搞错了吧，压根没这个文件？" + root + "empty.csv",
                                                    "处理完成"}));
}

TEST_F(EffFillScript, ModelFilesGiveTheirTextureNames)
{
    const std::string dir = effectworld::world().work + "skins/";
    std::vector<std::string> names;
    EffFillMdb::LoadSkin(modelFile(dir + "one.k3f", "tex/a.b.dds", "c.tga").c_str(), names);
    // Eight stage names per material come first, then three names of the file itself, so one
    // material gives 11 entries. Names that are absent keep their place as empty strings.
    EXPECT_EQ(names, (std::vector<std::string>{"tex/a.b.dds", "", "", "", "", "", "", "", "c.tga", "",
                                               "skin/body.bmp"}));
    const std::vector<std::string> none{"", "", ""};
    // The vector still holds the 11 names of the call before; each call replaces them and does not
    // append.
    EffFillMdb::LoadSkin(modelFile(dir + "bad.k3f", "x.dds", "c.tga", true).c_str(), names);
    EXPECT_EQ(names, none);
    // A material count beyond the file's nodes is a damaged model: no
    // material is read, the file's own names still are.
    EffFillMdb::LoadSkin(modelFile(dir + "count.k3f", "x.dds", "c.tga", false, 4000000000u).c_str(), names);
    EXPECT_EQ(names, (std::vector<std::string>{"c.tga", "", "skin/body.bmp"}));
    writeFile(dir + "text.k3f", "MtlCount=1");
    EffFillMdb::LoadSkin((dir + "text.k3f").c_str(), names);
    EXPECT_EQ(names, none);
    EffFillMdb::LoadSkin((dir + "absent.k3f").c_str(), names);
    EXPECT_EQ(names, none);
    // A null path is accepted and gives the same three empty names as an absent file.
    EffFillMdb::LoadSkin(nullptr, names);
    EXPECT_EQ(names, none);
}

// Groups -10 and 19999 get a script and 20000 does not. Kind 0 leads to the effect folder, kind 1
// to the texture folder.
TEST_F(EffFillScript, PreloadScriptsOnePerGroupWithRows)
{
    struct Row
    {
        const char* file;
        int group, kind;
    } rows[] = {{"a.k3f", -10, 0}, {"b.tga", -10, 1}, {"c.k3p", 3, 0}, {nullptr, 3, 0}, {"d.DDS", 19999, 1},
                {"e.k3f", 20000, 0}};
    int32_t key = 0;
    for (const Row& r : rows)
    {
        xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(kPreloadDb, "eff_preload", 3, &key, 1));
        ASSERT_TRUE(row->IsValid());
        // A null file leaves the name column unset, which is the case that group 3 tests.
        if (r.file)
            row->SetString(0, r.file);
        row->SetInt(1, r.group);
        row->SetInt(2, r.kind);
        kept().push_back(row);
        ++key;
    }
    const std::string prefix = effectworld::world().work + "gml/pre_";
    std::filesystem::create_directories(effectworld::world().work + "gml");
    writeFile(prefix + "3.gml", "an old script, replaced");
    run("f.ProcessPreLoad2(\"" + prefix + "\");");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"处理完成"});
    EXPECT_EQ(effectworld::readFile(prefix + "-10.gml"),
              "needdowncount += 2;\n"
              "loadbythread(\"$$/effect/effect/a.k3f\",\"OnDownLoadEnd\");\n"
              "loadbythread(\"$$/effect/texture/b.tga\",\"OnDownLoadEnd\");\n");
    // The row without a name is counted but gets no load line, hence 2 with one file. Nothing of
    // the old script is left.
    EXPECT_EQ(effectworld::readFile(prefix + "3.gml"),
              "needdowncount += 2;\n"
              "loadbythread(\"$$/effect/effect/c.k3p\",\"OnDownLoadEnd\");\n");
    EXPECT_EQ(effectworld::readFile(prefix + "19999.gml"),
              "needdowncount += 1;\n"
              "loadbythread(\"$$/effect/texture/d.DDS\",\"OnDownLoadEnd\");\n");
    // Listing the folder proves that no other script was made. Directory order is unspecified, so
    // the names are sorted; as text, 19999 comes before 3.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(effectworld::world().work + "gml"))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"pre_-10.gml", "pre_19999.gml", "pre_3.gml"}));
}
} // namespace
