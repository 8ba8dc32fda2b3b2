// The hit body in a character's body: boxes from a table file the test
// writes (CR LF lines, as the designers' tables are), from an ArrowDefine
// row and from native code; the script methods that switch, arm, name and
// link it; and its listeners and world.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hitworldtest.h"
#include "motionkit_test.h"
#include "arrowdefine.h"

namespace
{
using namespace hittest;

// A hit-box table: a header and the rows, each line ended by CR LF.
std::string WriteTable(const std::string& name, const std::vector<std::string>& rows)
{
    // The name goes into the path, so the tables of different tests do not overwrite each other.
    const std::string path = (std::filesystem::temp_directory_path() / ("hitbody_" + name + ".csv")).string();
    // Binary mode keeps each CR LF as written, whatever the platform does with line ends in text
    // mode.
    std::ofstream out(path, std::ios::binary);
    // Commas part the columns; size and offset hold several numbers in one column, parted by
    // semicolons.
    out << "name,skip,shape,group,hurt,size,bone,offset\r\n";
    for (const std::string& r : rows)
        out << r << "\r\n";
    return path;
}

const char* kIdentity = "1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1";

class HitBodies : public HitWorldTest
{
protected:
    // The body returned belongs to the page's tree. A missing one is reported with EXPECT, because
    // ASSERT cannot be used in a function that returns a value; callers that go on to use the
    // pointer may get null.
    HitBody* Make()
    {
        page("<Item name=hero><PhyBody name=body><HitBody name=HitBody/></PhyBody></Item>");
        frames(1);
        auto* b = dynamic_cast<HitBody*>(item("HitBody"));
        EXPECT_NE(b, nullptr);
        return b;
    }
    // The script runs in the hit body itself, so variables it sets can be read back with getVar on
    // the same body.
    static void Run(HitBody* b, const std::string& gml) { b->lml(gml.c_str()); }
};

TEST_F(HitBodies, ATableGivesEachRowItsNumberAsIdAndSkippedRowsUseTheirsUp)
{
    // Rows count from 0 and a 1 in the second column skips the row: a is 0 and c is 2, both
    // skipped, which leaves b with id 1 and sword with id 3.
    const std::string path =
        WriteTable("ids", {std::string("a,1,0,1,0,1;2;3,spine,") + kIdentity,
                           std::string("b,0,0,1,0,1;2;3,spine,") + kIdentity,
                           std::string("c,1,1,1,1,0.5;1,hand,") + kIdentity,
                           std::string("sword,0,1,4,1,0.3;1.5,hand,1;0;0;0;0;1;0;0;0;0;1;0;0;0.5;0;1")});
    HitBody* b = Make();
    ASSERT_NE(b, nullptr);
    Run(b, "loadhitbox(\"" + path + "\");");
    ASSERT_EQ(b->boxes.size(), 2u);
    EXPECT_EQ(b->boxes[0].id, 1);
    EXPECT_EQ(b->boxes[1].id, 3);
    EXPECT_TRUE(b->boxes[0].enabled) << "hurt boxes start on";
    EXPECT_FALSE(b->boxes[1].enabled) << "attack boxes start off";
    EXPECT_EQ(b->boxes[1].shape, 1);
    EXPECT_EQ(b->boxes[1].groupId, 4);
    EXPECT_FLOAT_EQ(b->boxes[1].size.x, 0.3f);
    EXPECT_FLOAT_EQ(b->boxes[1].size.y, 1.5f);
    EXPECT_FLOAT_EQ(b->boxes[1].size.z, 0.0f) << "a missing size value is 0";
    EXPECT_FLOAT_EQ(b->boxes[1].offset._42, 0.5f);
    EXPECT_EQ(b->boxes[1].owner, b);
    EXPECT_EQ(b->boxes[1].GetOutlineEdgeCount(), 24) << "a capsule's prism";
    EXPECT_EQ(b->boxes[0].GetOutlineEdgeCount(), 12) << "a box's edges";
    EXPECT_EQ(b->fileName, path);
    EXPECT_EQ(bodytest::levelledCount(70, "物理 收到loadhitbox " + path), 1);
    // Skipped rows still named their bones? No: only loaded rows do.
    ASSERT_EQ(b->bones.size(), 2u);
    EXPECT_EQ(b->bones[0].name, "spine");
    EXPECT_EQ(b->bones[1].name, "hand");
    D3DXMATRIX offset;
    D3DXMatrixIdentity(&offset);
    // The result is the new box's place in the list, not a count: two boxes were loaded, so the
    // third gets 2. The first number is the capsule's length and the second its radius, which
    // lands in size.x.
    EXPECT_EQ(b->AddModelBox(2.0f, 0.4f, &offset, 0), 2) << "the number of boxes less one";
    EXPECT_EQ(b->boxes[2].boneIndex, -1);
    EXPECT_FALSE(b->boxes[2].enabled);
    EXPECT_FLOAT_EQ(b->boxes[2].size.x, 0.4f);
}

TEST_F(HitBodies, BoxesShareBoneReferencesAndNamesAreCutAtSixteen)
{
    // The first name has 20 letters and loses its last four. Three rows name the bone arm and must
    // share one entry in bones; the last row names none.
    const std::string path =
        WriteTable("bones", {std::string("abcdefghijklmnopqrst,0,0,0,0,1;1;1,arm,") + kIdentity,
                             std::string(",0,0,0,0,1;1;1,arm,") + kIdentity,
                             std::string("c,0,0,0,0,1;1;1,arm,") + kIdentity,
                             std::string("d,0,0,0,0,1;1;1,,") + kIdentity});
    HitBody* b = Make();
    ASSERT_TRUE(b->LoadHitBoxTable(path.c_str()));
    ASSERT_EQ(b->boxes.size(), 4u);
    EXPECT_EQ(b->bones.size(), 1u);
    EXPECT_EQ(b->boxes[2].boneIndex, 0);
    EXPECT_EQ(b->boxes[3].boneIndex, -1) << "no bone: the model's own matrix";
    EXPECT_STREQ(b->boxes[0].name, "abcdefghijklmnop");
    EXPECT_STREQ(b->boxes[1].name, "") << "a row without a name has none";
}

TEST_F(HitBodies, AnUnreadableTableChangesNothingAndClearAbvEmptiesTheBody)
{
    const std::string path = WriteTable("keep", {std::string("a,0,0,0,0,1;1;1,arm,") + kIdentity});
    HitBody* b = Make();
    ASSERT_TRUE(b->LoadHitBoxTable(path.c_str()));
    EXPECT_FALSE(b->LoadHitBoxTable("/nonexistent/none.csv"));
    EXPECT_EQ(b->boxes.size(), 1u) << "kept";
    // The failed load cannot have emptied the lists, as the lines before show, so this is the work
    // of ClearAbv alone.
    Run(b, "ClearAbv(); loadhitbox(\"/nonexistent/none.csv\");");
    EXPECT_TRUE(b->boxes.empty());
    EXPECT_TRUE(b->bones.empty());
}

TEST_F(HitBodies, SwitchesForTheBodyAndItsBoxes)
{
    HitBody* b = Make();
    // The rows build on each other, each starting from the switches the one before left. Without a
    // second argument both switches change; 1 means attack only and 2 hurt only. The value 3 is
    // not a mask of both: the last row asks for on and both stay off.
    struct Row
    {
        const char* gml;
        bool attack, hurt;
    } rows[] = {{"enablehit(0);", false, false},
                {"enablehit(1);", true, true},
                {"enablehit(0, 2);", true, false},
                {"enablehit(0, 1);", false, false},
                {"enablehit(1, 3);", false, false}};
    for (const Row& r : rows)
    {
        Run(b, r.gml);
        EXPECT_EQ(b->attackEnabled, r.attack) << r.gml;
        EXPECT_EQ(b->hurtEnabled, r.hurt) << r.gml;
    }
    // The parent's hub event 10 switches both.
    auto* body = dynamic_cast<CTestBody*>(item("body"));
    ASSERT_NE(body, nullptr);
    // The second argument is the new state, 1 for on and 0 for off.
    body->Events()->Fire(10, 1, 0, 0);
    EXPECT_TRUE(b->attackEnabled && b->hurtEnabled);
    body->Events()->Fire(10, 0, 0, 0);
    EXPECT_FALSE(b->attackEnabled || b->hurtEnabled);

    // Both boxes are in group 3 and start off; id 5 is an attack box and id 6 a hurt box. So a
    // switch by id, by group or by kind gives a different result for each.
    addBox(*b, 5, 0, 1, D3DXVECTOR3(1, 1, 1), false, 3);
    addBox(*b, 6, 0, 0, D3DXVECTOR3(1, 1, 1), false, 3);
    Run(b, "enableid(5, 1);");
    EXPECT_TRUE(b->boxes[0].enabled);
    EXPECT_FALSE(b->boxes[1].enabled);
    Run(b, "enablegid(3, 1);");
    EXPECT_TRUE(b->boxes[1].enabled);
    // Kind 2 means hurt boxes here as well, so the attack box with id 5 stays on.
    b->EnableBoxes(false, 2);
    EXPECT_TRUE(b->boxes[0].enabled);
    EXPECT_FALSE(b->boxes[1].enabled);

    // An unknown id reaches only the spare record, the same each time.
    HitData* spare = b->GetHitData(99);
    Run(b, "enableid(99, 1);");
    EXPECT_EQ(b->GetHitData(99), spare);
    EXPECT_EQ(b->GetHitData(42), spare);
    EXPECT_NE(b->GetHitData(5), spare);
    EXPECT_TRUE(b->boxes[0].enabled);
    EXPECT_FALSE(b->boxes[1].enabled);
}

TEST_F(HitBodies, UserPathGetsASlashUnlessShortOrEndingInOne)
{
    HitBody* b = Make();
    struct Row
    {
        const char* in;
        const char* out;
    } rows[] = {{"a", "a"}, {"data/hit", "data/hit/"}, {"data\\\\hit\\\\", "data\\hit\\"}, {"x/", "x/"}};
    for (const Row& r : rows)
    {
        Run(b, std::string("UserPath(\"") + r.in + "\");");
        EXPECT_EQ(b->userPath, r.out) << r.in;
    }
}

TEST_F(HitBodies, SethbArmsTheBoxUntilTheWorldsNextStep)
{
    HitBody* b = Make();
    b->SetPose(nullptr, nullptr);
    addBox(*b, 5, 1, 1, D3DXVECTOR3(0.3f, 1, 0), false);
    Run(b, "hitworld(null);");
    b->JoinWorld(world.get());
    // One call both arms and enables the box, which was added switched off.
    Run(b, "sethb(5);");
    EXPECT_TRUE(b->boxes[0].armed);
    EXPECT_TRUE(b->boxes[0].enabled);
    EXPECT_EQ(b->boxes[0].hitData.boxId, 5);
    // Only the length of the time window is compared, so the check does not depend on the clock's
    // value when the box was armed.
    EXPECT_EQ(b->boxes[0].hitData.endTime - b->boxes[0].hitData.startTime, 1000);
    // A step uses up the arming, so an attack that lasts longer has to be armed again before each
    // step.
    stepAt(1000);
    EXPECT_FALSE(b->boxes[0].armed);
    EXPECT_TRUE(b->boxes[0].enabled) << "enabled until the owner says otherwise";
}

TEST_F(HitBodies, HurtTypesGoAndComeAsPairsInAnArray)
{
    HitBody* b = Make();
    addBox(*b, 1, 0, 0, D3DXVECTOR3(1, 1, 1), true, 3);
    addBox(*b, 2, 0, 1, D3DXVECTOR3(1, 1, 1), true, 4);
    // The pairs are group id, then hurt type. Group 3 is given twice and the later pair wins, so
    // its type ends as 2. Reading appends two pairs after the 9 already in the array: 1 + 2 * 2 =
    // 5 elements, the first pair at index 1.
    Run(b,
        "SetHurtType([3, 0, 3, 2]); got = [9]; GetHurtType(got); n = got.length; g0 = got[1]; h0 = got[2]; "
        "g1 = got[3]; h1 = got[4];");
    EXPECT_EQ(b->boxes[0].hurtType, 2);
    EXPECT_EQ(b->getVar("n")->to_long(), 5) << "appended after what was there";
    EXPECT_EQ(b->getVar("g0")->to_long(), 3);
    EXPECT_EQ(b->getVar("h0")->to_long(), 2);
    EXPECT_EQ(b->getVar("g1")->to_long(), 4);
    EXPECT_EQ(b->getVar("h1")->to_long(), 1);
    // The body passes the same array on.
    auto* body = dynamic_cast<CTestBody*>(item("body"));
    body->lml("SetHurtType([4, 0]);");
    EXPECT_EQ(b->boxes[1].hurtType, 0);
    Run(b, "n = GetHurtType([]); m = SetHurtType([4, 1, 3, 2]);");
    EXPECT_EQ(b->getVar("n")->to_long(), 2) << "boxes listed";
    EXPECT_EQ(b->getVar("m")->to_long(), 2) << "pairs read";
    EXPECT_EQ(b->boxes[1].hurtType, 1);
    // A plain number is no list.
    Run(b, "r = SetHurtType(12345);");
    EXPECT_EQ(b->boxes[1].hurtType, 1);
}

TEST_F(HitBodies, AListenerGivenTwiceHearsTwiceAndADeletedOneNotAtAll)
{
    page("<Item name=hero><PhyBody name=body><HitBody name=HitBody/></PhyBody><TestHitListener name=ear/>"
         "<TestHitListener name=gone/></Item>");
    frames(1);
    auto* b = dynamic_cast<HitBody*>(item("HitBody"));
    ASSERT_NE(b, nullptr);
    // The script can only name the listeners through variables, so these must be set before
    // hiteventto runs.
    b->setVar("ear", item("ear"));
    b->setVar("gone", item("gone"));
    Run(b, "hiteventto(ear, ear, 5, gone);");
    EXPECT_EQ(b->LiveListeners().size(), 3u) << "the number is skipped";
    item("gone")->del();
    // The list does not keep its listeners alive; a deleted one drops out without being
    // unregistered.
    EXPECT_EQ(b->LiveListeners().size(), 2u);
    // A hit: the attacker is a native character.
    Character a = make("a", 0.6f, 0, 1);
    Ref<ObjectPose> pose(new ObjectPose());
    pose->SetScale(D3DXVECTOR3(1, 1, 1));
    pose->SetYPR(D3DXVECTOR3(0, 0, 0));
    pose->SetPos(D3DXVECTOR3(0, 0, 0));
    b->SetPose(pose.get(), pose.get());
    b->group = 3;
    b->JoinWorld(world.get());
    // The capsule of radius 0.3 at x 0.6 reaches in to 0.3, while the box 1 wide around 0 reaches
    // out to 0.5, so the two overlap.
    addBox(*a.body, 1, 1, 1, D3DXVECTOR3(0.3f, 1.5f, 0));
    addBox(*b, 1, 0, 0, D3DXVECTOR3(1, 2, 1));
    stepAt(1000);
    // One step gives one hit, told once for each time the listener was registered.
    EXPECT_EQ(heardBy("ear"), 2);
    EXPECT_EQ(heardBy("gone"), 0);
}

TEST_F(HitBodies, JoiningTheSameWorldAgainMovesTheBodyToTheEnd)
{
    HitBody* b = Make();
    Character one = make("1", 0, 0, 1);
    b->setVar("w", world.get());
    Run(b, "hitworld(w);");
    Character two = make("2", 0, 0, 1);
    // The list keeps the order of joining, which is why the second character is made only after
    // the script has run.
    EXPECT_EQ(world->bodies, std::vector<HitBody*>({one.body.get(), b, two.body.get()}));
    Run(b, "hitworld(w);");
    // The body is taken out before it is appended, so it never stands in the list twice.
    EXPECT_EQ(world->bodies, std::vector<HitBody*>({one.body.get(), two.body.get(), b}));
    // Not a world: in none.
    Run(b, "hitworld(5);");
    EXPECT_EQ(b->World(), nullptr);
    EXPECT_EQ(world->bodies.size(), 2u);
    // A world that goes leaves its bodies with an empty link.
    Ref<CPhyHitWorld> other(new CPhyHitWorld());
    // A body is in one world at a time: joining another leaves the first without a separate call.
    one.body->JoinWorld(other.get());
    EXPECT_EQ(one.body->World(), other.get());
    EXPECT_EQ(world->bodies.size(), 1u) << "it left the first world";
    // This drops the last reference and destroys the world while a body is still in it; the body's
    // link must then read null rather than dangle.
    other = nullptr;
    EXPECT_EQ(one.body->World(), nullptr);
}

TEST_F(HitBodies, ADeletedBodyLeavesItsWorldAndTheBodyPassesItsInterfaceOn)
{
    HitBody* b = Make();
    b->JoinWorld(world.get());
    void* itf = nullptr;
    ASSERT_TRUE(item("body")->QueryInterface2(IID_IHitBody, &itf));
    // The pointer comes back as void, so it must already be the address of the IHitBody part,
    // which can differ from that of the whole object.
    EXPECT_EQ(itf, static_cast<IHitBody*>(b));
    EXPECT_FALSE(b->QueryInterface2(IID_IPhysicsEventListener, &itf)) << "only its own id";
    EXPECT_TRUE(b->Active());
    // The world lists its bodies by plain pointer, so a deleted body has to take itself out.
    b->del();
    EXPECT_TRUE(world->bodies.empty());
}

TEST_F(HitBodies, NativeCallersAddPoseArmAndRemoveBoxesThroughTheInterface)
{
    HitBody* b = Make();
    IHitBody* itf = nullptr;
    ASSERT_TRUE(item("body")->QueryInterface2(IID_IHitBody, reinterpret_cast<void**>(&itf)));
    D3DXMATRIX up;
    D3DXMatrixTranslation(&up, 0, 0.5f, 0);
    EXPECT_EQ(itf->AddModelBox(1.0f, 0.2f, &up, 0), 0);
    EXPECT_EQ(itf->AddModelBox(2.0f, 0.3f, &up, 0), 1);
    // Without a pose the box stays where it is.
    EXPECT_FLOAT_EQ(itf->GetBoxMatrix(1, true)->_42, 0.0f);
    Ref<ObjectPose> pose(new ObjectPose());
    pose->SetScale(D3DXVECTOR3(1, 1, 1));
    pose->SetYPR(D3DXVECTOR3(0, 0, 0));
    pose->SetPos(D3DXVECTOR3(3, 0, 4));
    b->SetPose(pose.get(), pose.get());
    const D3DXMATRIX* m = itf->GetBoxMatrix(1, true);
    EXPECT_FLOAT_EQ(m->_41, 3);
    EXPECT_FLOAT_EQ(m->_42, 0.5f) << "the offset on the model's matrix";
    EXPECT_FLOAT_EQ(m->_43, 4);
    D3DXVECTOR3 c;
    itf->GetBoxCenter(1, &c);
    // The capsule starts at its origin and runs upwards: offset 0.5 plus half of length 2 gives y
    // 1.5.
    bodytest::expectNearV(c, D3DXVECTOR3(3, 1.5f, 4), "half the length up");
    // Armed with the owner's words; the spare record for an unknown id.
    HitData d;
    d.boxId = 1;
    d.word5 = 55;
    d.list = {8};
    // The box is found by boxId. Arming also enables it, since boxes added this way start
    // disabled.
    itf->ArmBox(&d);
    EXPECT_TRUE(b->boxes[1].armed && b->boxes[1].enabled);
    EXPECT_EQ(itf->GetHitData(1)->word5, 55);
    EXPECT_EQ(itf->GetHitData(1)->list, std::vector<int32_t>({8}));
    itf->EnableBoxes(false, 1);
    EXPECT_FALSE(b->boxes[1].enabled);
    // Ids do not change when places do: the box with id 1 now sits at index 0, so a kept index
    // goes stale where an id does not.
    itf->RemoveBox(0);
    ASSERT_EQ(b->boxes.size(), 1u);
    EXPECT_EQ(b->boxes[0].id, 1) << "later boxes move up";
    itf->RemoveBox(9);
    EXPECT_EQ(b->boxes.size(), 1u);
    itf->SetBodyId(42);
    itf->SetGroup(6);
    EXPECT_EQ(b->bodyId, 42);
    EXPECT_EQ(b->group, 6);
    // A pose that goes is let go of.
    pose = nullptr;
    EXPECT_EQ(b->Pose(), nullptr);
}

TEST_F(HitBodies, AnArrowRowMakesOneDisabledBoxAndARowWithoutABoxNone)
{
    arrowdefine::defineArrows();
    HitBody* b = Make();
    addBox(*b, 1, 0, 0, D3DXVECTOR3(1, 1, 1));
    Run(b, "LoadFromArrowTB(14);");
    ASSERT_EQ(b->boxes.size(), 1u) << "a negative box id changes nothing";
    EXPECT_EQ(b->boxes[0].id, 1);
    EXPECT_FALSE(b->LoadFromArrowTB(77)) << "no such row";
    // A row with a box replaces what was there: the count stays 1, but the box with id 1 is gone
    // and id 7 has taken its place.
    Run(b, "LoadFromArrowTB(13);");
    ASSERT_EQ(b->boxes.size(), 1u);
    const HitBox& box = b->boxes[0];
    EXPECT_STREQ(box.name, "ArrowHitBox");
    EXPECT_EQ(box.id, 7);
    EXPECT_EQ(box.shape, 0);
    EXPECT_EQ(box.hurtType, 1);
    EXPECT_FALSE(box.enabled);
    // Unlike a table row with an empty bone column, which gives -1, an arrow's box gets a real
    // bone entry whose name is empty.
    EXPECT_EQ(box.boneIndex, 0);
    ASSERT_EQ(b->bones.size(), 1u);
    EXPECT_EQ(b->bones[0].name, "");
    EXPECT_FLOAT_EQ(box.size.z, 1.5f);
    EXPECT_FLOAT_EQ(box.offset._42, 0.1f);
    EXPECT_FLOAT_EQ(box.offset._43, 0.4f);
    // The row sets only the offset's translation here; the diagonal keeps its 1.
    EXPECT_FLOAT_EQ(box.offset._11, 1.0f);
}
} // namespace
