// Loading AI scripts into a brain from gml ("loadai", "UseData"): the class
// named after the file's title and compiled once per process, the AI
// script folder joined as it is, names with a drive, the data functions,
// failing loads, straight from disk or through the runtime's files. Then
// the wiring, debugging and recording methods of the brain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "aiworld/aimapinfo.h"
#include "brain/datahandles.h"
#include "brainbody.h"
#include "cryptodigest.h"
#include "lumofile.h"
#include "npcdb.h"
#include "xleaf_test_util.h"

namespace
{
// An AI script: its body says where it came from, counts its data calls and
// defines sequence 7 in "ActDefine".
std::string Script(const std::string& origin)
{
    // The origin is pasted between quotes, so it must not hold a quote itself. The counters are
    // set in the class body, so they fall back to 0 whenever the body runs again; the data tests
    // rely on this to tell a reload from a plain call.
    return "var origin = \"" + origin +
           "\"; var data0 = 0; var data3 = 0;"
           "function ActDefine() { setact(7, \"seven\", \"UseAct\"); }"
           "function AIData0() { data0 = data0 + 1; }"
           "function AIData3() { data3 = data3 + 1; }";
}

// Adds nothing to BrainBody; it gives the loading tests a suite name of their own.
class AILoad : public BrainBody
{
};

TEST_F(AILoad, TheClassIsNamedAfterTheFileAndCompiledOnce)
{
    Write("guard.gml", Script("first"));
    // The same title in another folder with another origin, so the text a brain reports tells
    // which file its class was made from.
    Write("other/guard.gml", Script("second"));
    NewAI4::ScriptFolder() = folder;
    NewAI4* one = MakeBody();
    ASSERT_NE(one, nullptr);
    Run("ai.loadai(\"guard.gml\");");
    EXPECT_TRUE(one->scriptLoaded);
    EXPECT_TRUE(one->inClass("guard"));
    EXPECT_EQ(BrainText(one, "origin"), "first");
    EXPECT_NE(one->methods.Find(7), nullptr) << "ActDefine ran";
    EXPECT_EQ(one->scriptName, "guard.gml");

    // A second brain loading a file of the same title gets the class made
    // from the first file, and reads no file at all.
    std::filesystem::remove(folder + "other/guard.gml");
    // Success here can come only from the class made before, since the file was removed just
    // above; the origin "first" confirms it. ActDefine still has to run for the new brain, which
    // the lookup of sequence 7 checks.
    Run("ai2 = new AI; ai2.loadai(\"other/guard.gml\");");
    NewAI4* two = Var<NewAI4>("ai2");
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->scriptLoaded);
    EXPECT_EQ(BrainText(two, "origin"), "first");
    EXPECT_NE(two->methods.Find(7), nullptr);

    // Forced, the file is read and replaces the class.
    Write("other/guard.gml", Script("second"));
    // The second argument forces the read. Without it the brain would get the class with the
    // origin "first" again, although the file is back on the disk.
    Run("ai2.loadai(\"other/guard.gml\", 1);");
    EXPECT_EQ(BrainText(two, "origin"), "second");
    Run("ai2 = null;");
}

// The title is what follows the last slash, backslash or colon, less the last extension. Only the
// last dot counts, so "guard.big.gml" gives "guard.big", and a dot in a folder does not count, so
// "ai.v2/boss.gml" gives "boss". A name that ends in a separator has an empty title.
TEST_F(AILoad, ClassNamesFromFileNames)
{
    struct Case
    {
        const char* name;
        const char* title;
    } cases[] = {
        {"ai\\guard.big.gml", "guard.big"},
        {"boss", "boss"},
        {"a/b.c/d", "d"},
        {"x.gml", "x"},
        {"g", "g"},
        {"ai.v2/boss.gml", "boss"},
        {"ai/", ""},
        {"ai\\", ""},
        {"c:", ""},
        {"", ""},
        {"/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewAI4::AIScriptClassName(c.name), c.title) << c.name;
    // 255 bytes fit the class-name buffer, 256 do not.
    EXPECT_EQ(NewAI4::AIScriptClassName(std::string(255, 'n') + ".gml"), std::string(255, 'n'));
    // An overlong title gives an empty name instead of a shortened one, so two long names that
    // differ only at the end cannot land on the same class.
    EXPECT_EQ(NewAI4::AIScriptClassName(std::string(256, 'n') + ".gml"), "");
    // A '\\' that is the second byte of a GBK character separates nothing.
    EXPECT_EQ(NewAI4::AIScriptClassName("ai/\xD5\x5C.gml"), "\xD5\x5C");
}

TEST_F(AILoad, TheFolderIsJoinedAsItIsAndADriveIgnoresIt)
{
    Write("scriptsjoined.gml", Script("joined"));
    // No separator is added between folder and name, so a folder setting needs its own closing
    // slash to mean a folder. The other tests use the fixture's folder unchanged.
    NewAI4::ScriptFolder() = folder + "scripts";
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    Run("ai.loadai(\"joined.gml\");");
    EXPECT_TRUE(ai->scriptLoaded) << "scripts + joined.gml is scriptsjoined.gml";
    EXPECT_EQ(BrainText(ai, "origin"), "joined");

    // A name with a drive's colon is used as it is, whatever the folder.
    const std::string drive = Write("q:/drive.gml", Script("drive"));
    // A folder that does not hold the script: had it been put in front of the name, the load would
    // fail.
    NewAI4::ScriptFolder() = "/nowhere/";
    Run("ai.loadai(\"" + drive + "\");");
    EXPECT_TRUE(ai->inClass("drive"));
    EXPECT_EQ(BrainText(ai, "origin"), "drive");
}

TEST_F(AILoad, TheDataSelectorPicksTheDataFunction)
{
    Write("keeper.gml", Script("keeper"));
    NewAI4::ScriptFolder() = folder;
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // The starting value -1 stands for no selection, since 0 is a selector of its own and picks
    // AIData0.
    EXPECT_EQ(ai->useData, -1);
    Run("ai.loadai(\"keeper.gml\");");
    EXPECT_EQ(BrainText(ai, "data0"), "0") << "-1 calls no data function";
    EXPECT_EQ(BrainText(ai, "data3"), "0");
    // "UseData" loads the script again, which calls the data function.
    Run("ai.UseData(0);");
    EXPECT_EQ(ai->useData, 0);
    EXPECT_EQ(BrainText(ai, "data0"), "1");
    // The class body first sets both counters back to 0, then AIData3 raises its own. That is why
    // data0 drops from 1 to 0 while data3 becomes 1.
    Run("ai.UseData(3);");
    EXPECT_EQ(BrainText(ai, "data3"), "1");
    EXPECT_EQ(BrainText(ai, "data0"), "0") << "the class body ran again";

    // Without a script name the selector is kept and nothing is loaded.
    Run("ai2 = new AI; ai2.UseData(5);");
    NewAI4* other = Var<NewAI4>("ai2");
    ASSERT_NE(other, nullptr);
    // The selector is stored before a script is known, so it must not be taken as a sign that one
    // was loaded.
    EXPECT_EQ(other->useData, 5);
    EXPECT_FALSE(other->scriptLoaded);
    Run("ai2 = null;");
}

// A failed load is not a rollback. The new name is stored, the steps and condition rules are
// emptied, and yet the class, its variables and the loaded flag remain from the last good script.
// Code that reads scriptLoaded or scriptName after a failure must look at the return value as
// well.
TEST_F(AILoad, AFailingLoadKeepsTheClassButForgetsTheSequences)
{
    Write("sentry.gml", Script("sentry"));
    Write("empty.gml", "");
    NewAI4::ScriptFolder() = folder;
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    EXPECT_TRUE(ai->LoadAIScript("sentry.gml", false));
    ASSERT_NE(ai->methods.Find(7), nullptr);
    // Five ways to fail: no file, a file without text, a name ending in a slash, an empty name,
    // and a title of 300 bytes, which is over the 255 that a class name can hold.
    const std::string bads[] = {"missing.gml", "empty.gml", "ai/", "", std::string(300, 'z') + ".gml"};
    for (const std::string& name : bads)
    {
        // Each round starts from a good load, because the failing load of the round before left
        // the sequences empty.
        ASSERT_TRUE(ai->LoadAIScript("sentry.gml", false));
        // The third argument decides the kind of rule: the comparison "hp>5" lands in targetRules,
        // the bare name "Judge" in textRules. One of each is needed, as a failing load treats them
        // differently.
        Run("ai.settarget2(1, 0, \"hp>5\"); ai.settarget2(2, 0, \"Judge\");");
        ASSERT_EQ(ai->targetRules.size(), 1u);
        ASSERT_EQ(ai->textRules.size(), 1u);
        EXPECT_FALSE(ai->LoadAIScript(name.c_str(), false)) << name;
        EXPECT_EQ(ai->scriptName, name);
        EXPECT_TRUE(ai->scriptLoaded) << name;
        EXPECT_TRUE(ai->inClass("sentry")) << name;
        EXPECT_EQ(BrainText(ai, "origin"), "sentry") << name;
        // The entry for sequence 7 survives with no steps in it, so finding a method does not
        // prove that it can do something.
        ASSERT_NE(ai->methods.Find(7), nullptr) << name;
        EXPECT_TRUE(ai->methods.Find(7)->steps.empty()) << name << ": the sequences are emptied";
        EXPECT_TRUE(ai->targetRules.empty()) << name << ": the condition rules are gone";
        EXPECT_EQ(ai->textRules.size(), 1u) << name << ": the text rules stay";
    }
    // A failed title leaves no class behind. Otherwise a later load of the same name would find
    // that class and not read the file.
    EXPECT_EQ(script::ScrivoObject::getClassCode("missing"), nullptr) << "nothing compiled";
    EXPECT_EQ(script::ScrivoObject::getClassCode("empty"), nullptr);
}

// LoadAIDirect chooses the place that is searched: true reads the disk, false goes through the
// runtime's File, which also knows memory files and packages. Each part uses a new title, so a
// class compiled earlier cannot answer in place of the file.
TEST_F(AILoad, DirectLoadsReadTheDiskOthersTheRuntimesFiles)
{
    NewAI4::ScriptFolder() = folder;
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // A file that lives only among the runtime's memory files.
    const std::string text = Script("memory");
    File made;
    // The memory file is registered under the folder and name joined, the same path the brain
    // builds when it loads "inmemory.gml".
    made.createFileByPointBuf((folder + "inmemory.gml").c_str(), text.data(), int(text.size()));
    AISwitches().LoadAIDirect = true;
    EXPECT_FALSE(ai->LoadAIScript("inmemory.gml", false)) << "not on the disk";
    AISwitches().LoadAIDirect = false;
    EXPECT_TRUE(ai->LoadAIScript("inmemory.gml", false));
    EXPECT_EQ(BrainText(ai, "origin"), "memory");
    // Memory files belong to the runtime and not to this test, so the entry is taken out by hand.
    File::removeFromeMem((folder + "inmemory.gml").c_str());

    // A package: the folder names it, the runtime's files open it.
    const std::string package = folder + "ai.lpk";
    {
        // The stream is a temporary that closes at the end of the statement, so the package is
        // completely written before the load opens it.
        std::ofstream(package, std::ios::binary)
            << xleaftest::lpk3Package({{"ai/packed.gml", Script("packed")}});
    }
    // Joined with "packed.gml" this names the entry "ai/packed.gml" in the package, so the closing
    // "ai/" has to match the path used when packing.
    NewAI4::ScriptFolder() = "lpack<" + package + ">://ai/";
    AISwitches().LoadAIDirect = true;
    EXPECT_FALSE(ai->LoadAIScript("packed.gml", false)) << "no such file on the disk";
    AISwitches().LoadAIDirect = false;
    EXPECT_TRUE(ai->LoadAIScript("packed.gml", false));
    EXPECT_EQ(BrainText(ai, "origin"), "packed");

    NewAI4::ScriptFolder() = folder;
    Write("ondisk.gml", Script("disk"));
    AISwitches().LoadAIDirect = true;
    EXPECT_TRUE(ai->LoadAIScript("ondisk.gml", false));
    EXPECT_EQ(BrainText(ai, "origin"), "disk");
}

class BrainWiring : public BrainBody
{
};

// Folders a and b hold the same bytes and c differs in one bit, so the text must depend on the
// contents and not on the path. A second argument of 1 makes SelfThink return this text and leaves
// its switch and state alone.
TEST_F(BrainWiring, TheCheckTextFollowsTheScriptFilesBytes)
{
    ASSERT_TRUE(npcdb::UseNpcDefRows());
    npcdb::DataFolder();
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    ai->SetObjectId(10001); // its logic file is guard.gml
    const std::string shared = "function Shared() { return 1; }";
    const std::string own = "function Decision(e) { return 7; }";
    Write("a/PublicAI.gml", shared);
    Write("a/guard.gml", own);
    Write("b/PublicAI.gml", shared);
    Write("b/guard.gml", own);
    Write("c/PublicAI.gml", shared);
    std::string changed = own;
    // Index 9 is the D of "Decision"; flipping its lowest bit makes it an E. The length stays the
    // same, so a check that compared sizes alone would miss it.
    changed[9] ^= 1;
    Write("c/guard.gml", changed);

    std::string texts[3];
    const char* folders[] = {"a/", "b/", "c/"};
    for (int i = 0; i < 3; ++i)
    {
        NewAI4::ScriptFolder() = folder + folders[i];
        Run("check = ai.SelfThink(1, 1);");
        texts[i] = Text("check");
        EXPECT_EQ(ai->data.selfThink, 0) << "the switch stays";
        EXPECT_EQ(ai->thinkState, 0);
    }
    EXPECT_EQ(texts[0], texts[1]) << "byte-identical scripts give one text";
    EXPECT_NE(texts[0], texts[2]) << "one byte differs";
    ASSERT_EQ(texts[0].size(), 32u);
    EXPECT_EQ(texts[0].find_first_not_of("0123456789abcdef"), std::string::npos) << texts[0];
    // The digest of both file digests joined, with the joined text's zero.
    std::string d1, d2;
    ASSERT_TRUE(platform_crypto::Md5FileText((folder + "a/PublicAI.gml").c_str(), d1));
    ASSERT_TRUE(platform_crypto::Md5FileText((folder + "a/guard.gml").c_str(), d2));
    const std::string joined = d1 + d2;
    // The order is PublicAI.gml first, then the character's own file. The size plus one takes the
    // closing zero into the digest; leaving it out, or swapping the files, gives another text.
    EXPECT_EQ(texts[0],
              platform_crypto::Md5WordText(platform_crypto::Md5Of(joined.c_str(), joined.size() + 1)));

    // A missing file or definition row is an error; the switches stay.
    struct Case
    {
        const char* folder;
        int objectId;
    } errors[] = {{"none/", 10001}, {"a/", 10002}, {"a/", 4}};
    for (const Case& c : errors)
    {
        NewAI4::ScriptFolder() = folder + c.folder;
        ai->SetObjectId(c.objectId);
        // Called directly and not through a script, because the test needs the state of the
        // result: an error without a value, not an empty text.
        const script::CFUNRESULT r = Call(ai, "SelfThink", script::ARGS(1L, 1L));
        EXPECT_EQ(r.state(), script::CFUNRESULT::ERR) << c.folder << c.objectId;
        EXPECT_FALSE(r.hasValue());
        EXPECT_EQ(ai->data.selfThink, 0);
    }
}

// thinkState goes from 0 to 1 at the first call and to 2 at the next change. "birth" serves as a
// probe: handling a change sets it to 0, so a value that is still 1 shows that nothing was
// handled.
TEST_F(BrainWiring, SelfThinkSwitchesAndCountsItsCalls)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    ai->setVar("birth", "1");
    Run("ai.SelfThink(1);");
    EXPECT_EQ(ai->data.selfThink, 1);
    EXPECT_EQ(ai->thinkState, 1);
    EXPECT_EQ(BrainText(ai, "birth"), "1") << "the first call handles no change";
    Run("ai.SelfThink(0);");
    EXPECT_EQ(ai->data.selfThink, 0);
    EXPECT_EQ(ai->thinkState, 2);
    EXPECT_EQ(BrainText(ai, "birth"), "0") << "the change was handled";
    ai->setVar("birth", "1");
    Run("ai.SelfThink(0, 1);");
    EXPECT_EQ(BrainText(ai, "birth"), "1") << "no change, nothing handled";
    EXPECT_EQ(ai->thinkState, 2);
}

TEST_F(BrainWiring, GetDataAnswersTypedHandles)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // Equal handles for two requests show that asking again does not register the object twice. A
    // kind that is not known gives 0, which is no valid handle, as real ones are above 0.
    Run("g1 = ai.getdata(\"gamedata\"); g2 = ai.getdata(\"gamedata\"); d = ai.getdata(\"aidata\");"
        "x = ai.getdata(\"GameData\"); y = ai.getdata(\"other\");");
    const long g = std::atol(Text("g1").c_str());
    const long d = std::atol(Text("d").c_str());
    EXPECT_GT(g, 0);
    EXPECT_EQ(Text("g2"), Text("g1")) << "one handle while the object lives";
    EXPECT_EQ(npcmind::GameDataFromHandle(g), &proxy->gameData);
    EXPECT_EQ(npcmind::AIDataFromHandle(d), &ai->data);
    EXPECT_EQ(npcmind::AIDataFromHandle(g), nullptr) << "typed: game data is no AI data";
    EXPECT_EQ(npcmind::GameDataFromHandle(d), nullptr);
    EXPECT_EQ(Text("x"), "0") << "kinds compare with case";
    EXPECT_EQ(Text("y"), "0");
    // Integer results are new values on every call.
    const script::CFUNRESULT r1 = Call(ai, "getdata", script::ARGS("aidata"));
    const script::CFUNRESULT r2 = Call(ai, "getdata", script::ARGS("aidata"));
    ASSERT_TRUE(r1.hasValue() && r2.hasValue());
    // The two results are separate value objects holding the same number, so a script that changes
    // one does not change the other.
    EXPECT_NE(r1.value().get(), r2.value().get());
    EXPECT_EQ(IntOf(r1), d);
    // A data object leaves the table when it goes: its handle answers
    // nothing from then on.
    int64_t gone = 0;
    {
        // The inner block ends the object's life while its number lives on in gone. The lookup
        // after the block must then give null and not a pointer to a dead object.
        GameData data;
        gone = qfx::NativeObjectTable::instance().add(npcmind::kGameDataHandleType,
                                                      static_cast<IDataBase*>(&data));
        EXPECT_EQ(npcmind::GameDataFromHandle(gone), &data);
    }
    EXPECT_EQ(npcmind::GameDataFromHandle(gone), nullptr);
    Run("ai.setaiproxy(0); z = ai.getdata(\"gamedata\");");
    EXPECT_EQ(Text("z"), "0") << "unbound: no game data";
}

TEST_F(BrainWiring, SwitchesModesAndTheTimer)
{
    NewAI4* ai = MakeBody("var ticks = 0; function Tick(x) { ticks = ticks + 1; return 0; }"
                          "function Decision(e) { return 0; }");
    ASSERT_NE(ai, nullptr);
    // Sequence 12 must exist before dbgrunplan is asked for it below.
    ASSERT_TRUE(ai->methods.DefineFromList(12, "twelve", {"UseAct"}, &ai->config));
    // VisualSeq keeps a plain 0 or 1 and not the number passed: 2 is stored as 1, and -3 further
    // down as 0.
    Run("ai.SETBODYID(); ai.SetUserId(77); ai.LogPlan(1); ai.VisualSeq(2);");
    EXPECT_TRUE(ai->bodyBound);
    EXPECT_EQ(ai->userId, 77);
    EXPECT_EQ(ai->data.logPlan, 1);
    EXPECT_EQ(ai->data.visualSeq, 1);
    Run("ai.LogPlan(0); ai.VisualSeq(-3);");
    EXPECT_EQ(ai->data.logPlan, 0);
    EXPECT_EQ(ai->data.visualSeq, 0);

    // Set to a value unlike 12 beforehand, so the check below can tell that dbgrunplan changes
    // curPlanId and leaves this one alone.
    ai->data.behavId = 3;
    Run("ai.dbgrunplan(\"12 steps\");");
    EXPECT_EQ(ai->controlMode, 1);
    EXPECT_EQ(ai->curPlanId, 12) << "the text's leading number";
    EXPECT_EQ(ai->data.behavId, 3) << "the asked plan stays";
    Run("ai.dbgdebug();");
    EXPECT_EQ(ai->controlMode, 2);
    EXPECT_EQ(ai->curPlanId, -1);
    Run("ai.dbgrun();");
    EXPECT_EQ(ai->controlMode, 0);

    // The period alone is not enough: without a function name neither the period nor the preset
    // function is touched.
    Run("ai.settimer(1000);");
    EXPECT_EQ(ai->thinkTimer.period, 0) << "one argument changes nothing";
    EXPECT_EQ(ai->presetFunction, "");
    Run("ai.settimer(1000, \"Tick\");");
    EXPECT_EQ(ai->thinkTimer.period, 1000);
    EXPECT_EQ(ai->thinkTimer.remaining, 1000);
    EXPECT_EQ(ai->thinkTimer.countLeft, 1);
    EXPECT_EQ(ai->presetFunction, "Tick");
    // The decision loop runs it once, when the period has passed.
    ai->Decision(600);
    EXPECT_EQ(BrainText(ai, "ticks"), "0");
    // 600 and 600 make 1200, past the period of 1000, so Tick runs here and not at the first call.
    // It uses up the single count, and the two further calls of 1000 run nothing.
    ai->Decision(600);
    EXPECT_EQ(BrainText(ai, "ticks"), "1");
    ai->Decision(1000);
    ai->Decision(1000);
    EXPECT_EQ(BrainText(ai, "ticks"), "1") << "once";

    hooks.Reset();
    Run("ai.AILog(\"hello there\");");
    // Has to stop the test when no line was logged, since the next line reads the last one.
    ASSERT_FALSE(hooks.logs.empty());
    EXPECT_EQ(hooks.logs.back().rfind("0x", 0), 0u) << hooks.logs.back();
    EXPECT_TRUE(hooks.Logged(" hello there"));

    Run("ai.KsMapDel();");
    EXPECT_FALSE(ai->aiOn);

    // Named AI variables come from the NPC's body.
    Run("ai.SetMyPos(1.5, 2, 3); v = ai.getaivar(\"pos\"); w = ai.getaivar(\"target.rid\");"
        "u = ai.getaivar(\"no such name\");");
    EXPECT_EQ(Text("v"), "1.5,2.0,3.0");
    EXPECT_EQ(Text("w"), "-1");
    EXPECT_EQ(Text("u"), "<none>");
}

// The setters differ in what a wrong object does: SetAIMap, SetPhyMgr and setaiproxy clear what
// was set, SetScePhy leaves it. Code that wants to unbind must pick one that clears.
TEST_F(BrainWiring, MapPhysicsAndProxyTakeOnlyTheirClass)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    BTreeRunData* ctx = proxy->GetContext();
    Run("map = new AIMapInfo; ai.SetAIMap(map);");
    AIMapInfo* map = Var<AIMapInfo>("map");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(ctx->aiMap, map->GetMap2());
    // Compared through the cast because the interface is a base of the map class and may lie at
    // another address than the map itself. The one call fills both fields of the context, and a
    // wrong argument empties both.
    EXPECT_EQ(ctx->envCollision, static_cast<IEnvCollision*>(map));
    Run("ai.SetAIMap(5);");
    EXPECT_EQ(ctx->aiMap, nullptr);
    EXPECT_EQ(ctx->envCollision, nullptr);

    Run("marker = new Item;");
    Item* marker = Var<Item>("marker");
    ASSERT_NE(marker, nullptr);
    // A known pointer is planted here, so that "left alone" and "cleared" look different
    // afterwards.
    ctx->phyMgr = marker;
    Run("ai.SetScePhy(map);");
    EXPECT_EQ(ctx->phyMgr, marker) << "not a physics manager: nothing changes";
    Run("ai.SetPhyMgr(map);");
    EXPECT_EQ(ctx->phyMgr, nullptr) << "not a physics manager: cleared";

    Run("r = ai.setaiproxy(map);");
    EXPECT_EQ(Text("r"), "0");
    EXPECT_FALSE(ai->Bound()) << "no proxy any more";
    Run("r = ai.setaiproxy(p);");
    EXPECT_EQ(Text("r"), "1");
    EXPECT_TRUE(ai->Bound());
    Run("map = null; marker = null;");
}

TEST_F(BrainWiring, TheRecorderIsMadeByItsStart)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    const std::string file = folder + "rec.txt";
    // Saving and stopping before a start are harmless and do not create a recorder, so actRec may
    // be null and has to be tested before use.
    Run("ai.SaveActRec(\"" + file + "\"); ai.StopActRec();");
    EXPECT_EQ(ai->actRec, nullptr);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing to save before a start";
    Run("ai.StartActRec();");
    ASSERT_NE(ai->actRec, nullptr);
    EXPECT_TRUE(ai->actRec->Recording());
    // Kept only to compare addresses: a second start must reuse the recorder, not replace it. The
    // unique owner stays in the brain.
    ActSeqRec* made = ai->actRec.get();
    Run("ai.StopActRec();");
    EXPECT_FALSE(ai->actRec->Recording());
    Run("ai.StartActRec(); ai.StopActRec(); ai.SaveActRec(\"" + file + "\");");
    EXPECT_EQ(ai->actRec.get(), made) << "the same recorder again";
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Each method is called without arguments and has to refuse before it changes something. This
// matters most for setaiproxy, where a wrong argument unbinds the brain but a missing one must
// leave it bound. The fields checked at the end still have their starting values.
TEST_F(BrainWiring, ShortCallsAreErrorsAndChangeNothing)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    for (const char* name :
         {"SetUserId", "SetAIMap", "setaiproxy", "SetScePhy", "SetPhyMgr", "loadai", "UseData", "getdata",
          "getaivar", "SelfThink", "dbgrunplan", "LogPlan", "VisualSeq", "AILog", "SaveActRec"})
    {
        const script::CFUNRESULT r = Call(ai, name);
        EXPECT_EQ(r.state(), script::CFUNRESULT::ERR) << name;
    }
    EXPECT_TRUE(ai->Bound());
    EXPECT_EQ(ai->useData, -1);
    EXPECT_EQ(ai->userId, 0);
    EXPECT_EQ(ai->controlMode, 0);
    EXPECT_EQ(ai->thinkState, 0);
    EXPECT_EQ(ai->scriptName, "");
}
} // namespace
