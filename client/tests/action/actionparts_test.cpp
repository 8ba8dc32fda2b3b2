// Building the body from the tables: the part slots, what a second build
// reloads, the fashion view's columns, the file roots and the paths opened
// on a case-sensitive disk.
#include <unistd.h>

#include <filesystem>

#include "actionfixture.h"

namespace
{
using namespace actionfixture;

// Checks how part ids become a body: SortActionId places them in 15 slots, ShowRole loads what
// changed, and the files are found under the model root. What was loaded is mostly measured
// through traces, so a test clears them before the step it counts. The tests that do not go
// through built() call CreatePartsDB themselves when they need the part tables.
class ActionParts : public ActionTree
{
protected:
    static size_t traced(const std::string& text) { return tracesWith(text).size(); }
    // The parts loaded since the traces were cleared: each ShowParts call
    // traces its id twice (once at level 303).
    static size_t partsLoaded() { return traced("调用[ShowParts]") / 2; }
    // Body skeletons loaded (attachments trace their own), by folder and
    // name as the table gives them.
    static size_t skeletonsLoaded(const char* file = "a003\\Body.K3SKE")
    {
        // The division by two takes for granted that a skeleton load, like a ShowParts call,
        // leaves two lines holding the text. The name has to match the table's spelling exactly,
        // upper case and backslash included.
        return traced(std::string("ActionManager显示部件,设置骨骼文件[") + modelRoot() + file) / 2;
    }
    static bool hasSkin(ksAction* a, unsigned slot)
    {
        return a->get_SkinPlayer() && a->get_SkinPlayer()->get_MtlCount(slot) > 0;
    }
};

TEST_F(ActionParts, PartIdsGoToTheirSlotsTheFirstIdOfASlotWinsAndOutOfRangeSlotsAreRefused)
{
    ksAction::CreatePartsDB();
    Character c = character();
    struct Case
    {
        const char* what;
        std::vector<int32_t> given;
        std::vector<int32_t> sorted;
    } cases[] = {
        {"skin parts by slot, attachments at 7 + slot",
         {202, 110, 101, 201, 203},
         {101, 0, 110, 0, 0, 0, 0, 201, 202, 203, 0, 0, 0, 0, 0}},
        {"two heads: the first stays", {120, 101, 102}, {120, 102, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"skin slot 20, attachment slots 7 and -1 and an unknown id",
         {150, 209, 210, 999, 101},
         {101, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases)
    {
        // The array is sorted in place and 0 means an empty slot. In the first case 202 is
        // attachment slot 1 and lands at index 7 + 1 = 8; in the second, 120 and 101 both want
        // index 0 and 120 came first.
        int32_t ids[15] = {};
        std::copy(k.given.begin(), k.given.end(), ids);
        c.action->SortActionId(ids);
        EXPECT_EQ(std::vector<int32_t>(ids, ids + 15), k.sorted) << k.what;
    }
}

TEST_F(ActionParts, ASecondRoleWithTheSameFirstPartReloadsOnlyTheChangedSlotsAndForceRebuildReloadsAll)
{
    Character c = built(1);
    ASSERT_TRUE(c.action->HasModel());
    EXPECT_EQ(c.action->m_curParts[0], 101);
    EXPECT_EQ(c.action->m_curParts[8], 202);
    EXPECT_TRUE(hasSkin(c.action, 1));
    ASSERT_NE(c.action->GetSubModel(1), nullptr);

    clearTraces();
    // Part 101 still leads, so the skeleton can stay; slot 1 is now empty and 110 is the one part
    // that has to be loaded.
    int32_t ids[15] = {101, 0, 110, 0, 0, 0, 0, 201, 202};
    c.action->ShowRole(ids);
    EXPECT_EQ(skeletonsLoaded(), 0u);
    EXPECT_EQ(partsLoaded(), 1u) << "the hair only";
    EXPECT_FALSE(hasSkin(c.action, 1)) << "slot 1 emptied";
    EXPECT_EQ(c.action->m_curParts[1], 0);

    clearTraces();
    // The ids are those of the build just made, so whatever reloads now is due to the flag alone.
    c.action->m_bForceRebuild = 1;
    c.action->ShowRole(ids);
    EXPECT_EQ(skeletonsLoaded(), 1u);
    // This counts ShowParts calls, not parts: four slots hold an id, and the eleven empty ones are
    // gone through as well.
    EXPECT_EQ(partsLoaded(), 15u);
    EXPECT_EQ(c.action->m_bForceRebuild, 0) << "once";

    clearTraces();
    int32_t other[15] = {301};
    c.action->ShowRole(other);
    EXPECT_EQ(skeletonsLoaded("b005\\body.k3ske"), 1u) << "a new first part brings its own skeleton";
    EXPECT_EQ(c.action->m_sModelFolder, "b005");
    EXPECT_EQ(c.action->GetSubModel(0), nullptr) << "the weapon went with its slot";
}

TEST_F(ActionParts, TheFashionViewReadsColumns16To22ForTheFilesAndTheRemappedColumnsForTheBuild)
{
    ksAction::CreatePartsDB();
    Character c = character();
    c.action->m_nRoleId = 1;
    // The second argument picks the view: 2 lists the fashion files, 1 the equipment files with
    // the weapon.
    c.action->GetShowFile(1, 2);
    const std::string dir = modelRoot() + "a003\\";
    const std::vector<std::string>& files = c.action->m_showFiles;
    // That is 2 + 5 * 3 = 17 names, kept in the table's own case and with its backslashes.
    ASSERT_EQ(files.size(), 2u + 5u * 3u) << "skeleton, act and three files of each of the five parts";
    EXPECT_EQ(files[0], dir + "Body.K3SKE");
    EXPECT_EQ(files[1], dir + "stand.k3act");
    EXPECT_NE(std::find(files.begin(), files.end(), dir + "fashion\\FP3V2.k3skn"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), dir + "weapon.k3skn"), files.end()) << "ids 7..14 are 0";

    c.action->GetShowFile(1, 1);
    EXPECT_NE(std::find(c.action->m_showFiles.begin(), c.action->m_showFiles.end(), dir + "weapon.k3skn"),
              c.action->m_showFiles.end());

    // The build in the fashion view: columns 4 and 5 read from 19 and 20.
    c.action->m_nShowType = 2;
    // Each pair is a build column and the column read in its place. Column 4 thus takes its id
    // from column 19, and the part ends up in slot 3.
    c.action->m_equipColumns = {{4, 19}, {5, 20}};
    c.action->ShowRoleByRow(row(kServerDb, "role_show", 1).get());
    EXPECT_EQ(c.action->m_curParts[3], 103);
    EXPECT_EQ(c.action->m_curParts[4], 105) << "P3V2 over a plain P4 shows the next part";
    EXPECT_EQ(c.action->get_BoneQuality(), 2u) << "column 23";
}

TEST_F(ActionParts, EquipmentPartsAreSwappedForTheirFashionPartnersInTheFashionView)
{
    ksAction::CreatePartsDB();
    Character c = character();
    // Each pair is an equipment part and the fashion part that replaces it.
    c.action->m_equipParts = {{111, 103}, {112, 104}};
    int32_t ids[15] = {101, 111, 112};
    c.action->SortActionId(ids);
    EXPECT_EQ(ids[3], 111) << "the equipment view keeps the ids";
    c.action->m_nShowType = 2;
    // A fresh array is needed because the first sort has already rewritten ids.
    int32_t fashion[15] = {101, 111, 112};
    c.action->SortActionId(fashion);
    EXPECT_EQ(fashion[3], 103);
    EXPECT_EQ(fashion[4], 104);
}

TEST_F(ActionParts, ARootOfTwoCharactersIsRefusedAndSkinPartsThenFail)
{
    ksAction::CreatePartsDB();
    // The last argument leaves the roots unset; otherwise the refused "ab" would leave the
    // fixture's root in place and the empty root could not be tested.
    Character c = character(1, nullptr, false);
    c.action->SetUserPath("ab");
    EXPECT_EQ(c.action->m_sUserRootPath, "");
    EXPECT_EQ(traced("ActionManager设置模型文件根目录失败[ab]"), 1u);
    c.action->SetActRootPath(nullptr);
    EXPECT_EQ(traced("ActionManager::SetActRootPath err"), 1u);
    // The part itself exists, so the 0 comes from the empty user root, as the trace confirms.
    EXPECT_EQ(c.action->Set_skin_tex_act(ksaction::findPart(101), 101, c.action, 1), 0);
    EXPECT_EQ(traced("ActionManager::ShowParts m_sUserRootPath is empty!"), 1u);
    c.action->SetUserPath("abc");
    EXPECT_EQ(c.action->m_sUserRootPath, "abc");
}

TEST_F(ActionParts, FilesNamedInOtherCaseOpenAndTheNamesKeepTheirCase)
{
    Character c = built(1);
    // "Body.K3SKE" and "Head.K3SKN" stand in the tables; the disk has the
    // lower-case names only.
    ASSERT_FALSE(std::filesystem::exists(modelRoot() + "a003/Body.K3SKE"));
    // Two bones can only come from the skeleton file, so the lower-case file was found for the
    // name in mixed case.
    EXPECT_EQ(c.action->get_BoneCount(), 2u);
    EXPECT_TRUE(hasSkin(c.action, 0));
    EXPECT_EQ(tracesWith(modelRoot() + "a003/Head.K3SKN").empty(), false)
        << "opened under the name as written";
}

TEST_F(ActionParts, PathsAreMadeAbsoluteWithForwardSlashesAndKeepTheirCaseAndDoubleByteCharacters)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = std::string(cwd) + "/";
    // "\xCE\x5C" is one GBK character whose second byte is a backslash.
    struct Case
    {
        std::string given, expected;
    } cases[] = {
        {"Models\\A003\\Body.K3SKE", here + "Models/A003/Body.K3SKE"},
        {"/abs\\Dir/x.tga", "/abs/Dir/x.tga"},
        {"m\\\xCE\x5C\\a.k3skn", here + "m/\xCE\x5C/a.k3skn"},
        {"", ""},
    };
    // The third case has the byte 0x5C both as a separator and as the second half of a character;
    // only the separators may become slashes, or the character would be broken. An empty path
    // stays empty and does not turn into the working directory.
    for (const Case& k : cases)
        EXPECT_EQ(ksAction::NormalisePath(k.given), k.expected) << k.given;
}

TEST_F(ActionParts, TheSimpleModelLoadsItsThreeFilesAsStored)
{
    Character c = character();
    const std::string dir = modelRoot() + "a003/";
    // The order is skeleton, act, skin. The paths are complete, so this way of building needs
    // neither part tables nor a role.
    c.action->m_simpleModel[0] = dir + "weapon.k3ske";
    c.action->m_simpleModel[1] = dir + "short.k3act";
    c.action->m_simpleModel[2] = dir + "hair.k3skn";
    c.action->ShowSimpleModel();
    EXPECT_EQ(c.action->get_SkinCount(), 1u);
    EXPECT_EQ(c.action->get_BoneCount(), 2u);
    EXPECT_TRUE(hasSkin(c.action, 0));
    // The length of 20 shows that short.k3act is the act playing, as the other acts last 40 or 60.
    EXPECT_EQ(c.action->get_ActDuration(0), kShortLength);
}

TEST_F(ActionParts, AMissingPartOrDefinitionEndsTheBuildAndKeepsWhatWasLoaded)
{
    Character c = built(1);
    // Sorting drops 999, which leaves slot 0 at 0. That is why the trace below names id 0 and not
    // 999.
    int32_t missing[15] = {999};
    c.action->ShowRole(missing);
    EXPECT_EQ(traced("ActionManager 没有找到部件ID = [0] 的部件记录!"), 1u)
        << "999 has no row and is not placed";
    EXPECT_EQ(c.action->m_curParts[0], 101);
    // Part 130 gets further than 999: it is found, and the build stops at its model definition,
    // record 5. The folder and the skeleton of the earlier build have to survive that too.
    int32_t noFolder[15] = {130};
    c.action->ShowRole(noFolder);
    EXPECT_EQ(traced("表MODELDEF,记录[5]填写错误"), 1u);
    EXPECT_EQ(c.action->m_sModelFolder, "a003");
    EXPECT_EQ(c.action->get_BoneCount(), 2u);
}
} // namespace
