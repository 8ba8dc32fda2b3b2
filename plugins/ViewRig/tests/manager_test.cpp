// The camera manager through its script methods: the order of SetTgt and
// SetMode, switching, re-creating and keeping modes, the update reports
// and the native callback, the modes' native interfaces as handles, and
// the refusals of short argument lists, stale handles and plain numbers.
#include "camworld.h"
#include "ccfree.h"
#include "ccrec.h"
#include "traces.h"
#include "viewrig.h"

namespace
{
using camtest::CamWorld;
using camtest::Dist;

// Adds nothing to CamWorld; it only gives these tests a suite name of their own. The manager, the
// camera and helpers such as Ok, Call, Frame and Reports come from the base.
class CamManager : public CamWorld
{
};

// The same FreeOn call is made before and after UseCamera, so the missing camera is the one thing
// that can explain the first refusal.
TEST_F(CamManager, SetModeBeforeSetTgtFailsAndChangesNothing)
{
    Item* hero = Character("hero");
    EXPECT_FALSE(FreeOn(hero));
    EXPECT_EQ(mgr->ModeId(), VViewRig::CMgrCam::kModeNone);
    EXPECT_EQ(mgr->Mode(), nullptr);
    EXPECT_EQ(Call("GetMode").value()->to_long(), 5);
    // Tolerance 0: a refused SetMode may not move the camera at all, not even by a rounding error.
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(0, 0, -5), 0);
    UseCamera();
    EXPECT_TRUE(FreeOn(hero));
    EXPECT_EQ(Call("GetMode").value()->to_long(), 0);
    // No Frame() runs between SetMode and this check, so the move must have come from SetMode
    // itself.
    EXPECT_GT(Dist(CamPos(), D3DXVECTOR3(0, 0, -5)), 0.1f) << "the mode placed the camera at once";
}

TEST_F(CamManager, TheFreeCameraOnItsOwnCharacterFailsAndAnotherKeepsTheDistance)
{
    UseCamera();
    Item* hero = Character("hero");
    Item* other = Character("other", D3DXVECTOR3(3, 0, 0));
    ASSERT_TRUE(FreeOn(hero));
    // The lambda builds the argument list in place: the command name first, then its value. The
    // 7.5 is set here so that it can be told from the distance a new camera would start with.
    ASSERT_TRUE(Ok("ProcessInput", [] { script::ARGS a("SetDist"); a.add(7.5); return a; }()));
    Frame();
    // Kept to compare identity: a refused SetMode must leave this very object current, not an
    // equal new one.
    auto* first = dynamic_cast<VViewRig::CCcFree*>(mgr->Mode());
    ASSERT_NE(first, nullptr);
    const D3DXVECTOR3 before = CamPos();
    EXPECT_FALSE(FreeOn(hero)) << "the same character";
    EXPECT_EQ(mgr->Mode(), first);
    EXPECT_EQ(mgr->ModeId(), 0);
    EXPECT_VEC_NEAR(CamPos(), before, 0);
    EXPECT_TRUE(FreeOn(other));
    auto* second = dynamic_cast<VViewRig::CCcFree*>(mgr->Mode());
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->GetDist(), 7.5f);
    EXPECT_EQ(second->Character(), other);
    // The focus lies 1.4 above the body's position, so a body at (3, 0, 0) gives (3, 1.4, 0), and
    // the eye must stand the carried-over 7.5 from there.
    EXPECT_NEAR(Dist(CamPos(), D3DXVECTOR3(3, 1.4f, 0)), 7.5f, 1e-4);
}

TEST_F(CamManager, ModeSwitchesByTable)
{
    UseCamera();
    Item* hero = Character("hero");
    Item* foe = Character("foe", D3DXVECTOR3(0, 0, 10));
    // A record file name while the record camera is current: nothing is
    // loaded and nothing fails.
    ASSERT_TRUE(Ok("SetMode", Args({3, 0, 2, -6, 0, 0, 0, 0, 1, 0, 1.0})));
    auto* rec = dynamic_cast<VViewRig::CCcRec*>(mgr->Mode());
    ASSERT_NE(rec, nullptr);
    // The three numbers after the mode id are the eye position, here (0, 2, -6).
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(0, 2, -6), 1e-5);
    script::ARGS file(3L);
    file.add("no/such/file.rec");
    EXPECT_TRUE(Ok("SetMode", file));
    EXPECT_EQ(mgr->Mode(), rec);
    EXPECT_TRUE(rec->Records().empty());
    // Record camera with a wrong count: it stays.
    EXPECT_FALSE(Ok("SetMode", Args({3, 1, 2})));
    EXPECT_EQ(mgr->Mode(), rec);

    // The cases run in order on one manager, and each starts from the mode the one before it left;
    // moving a row can change what the next must expect. A failure with a new mode id ends the old
    // mode (road after free leaves 5), while a failure with the current id keeps it (a pair of
    // four arguments leaves 1).
    struct Case
    {
        const char* what;
        script::ARGS args;
        bool ok;
        int mode;
    } cases[] = {
        {"free", Mode(0, {hero}, {1, 1, 1, 1}), true, 0},
        {"a mode id above 4 ends the mode and fails", Args({7, 0}), false, 5},
        {"negative ids are refused", Args({-1, 0}), false, 5},
        {"free with too few arguments", Mode(0, {hero}, {1, 1, 1}), false, 5},
        {"free without a body", Mode(0, {camera}, {1, 1, 1, 1}), false, 5},
        {"pair of two", Mode(1, {hero, foe}), true, 1},
        {"pair again with distance and height re-creates", Mode(1, {hero, foe}, {2, 3}), true, 1},
        {"pair with four arguments", Mode(1, {hero, foe}, {2}), false, 1},
        {"free again", Mode(0, {hero}, {1, 1, 1, 1}), true, 0},
        {"road without ground information", Mode(2, {hero, camera}, {1, 1, 5, 0, 0, 0, 0}), false, 5},
        {"fly without targets", Args({4, 0, 0, 0}), true, 4},
        {"fly with three arguments", Args({4, 0, 0}), false, 4},
        {"5 itself", Args({5, 0}), false, 5},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // True for a call that fails while a mode stays current, as "fly with three arguments"
        // does with mode 4. Then the object itself must survive, not just its id. With mode 5
        // there is no object to compare.
        const bool refusedInPlace = !c.ok && c.mode != 5;
        VViewRig::CCcBase* before = mgr->Mode();
        EXPECT_EQ(Ok("SetMode", c.args), c.ok);
        EXPECT_EQ(mgr->ModeId(), c.mode);
        EXPECT_EQ(mgr->Mode() == nullptr, c.mode == 5);
        if (refusedInPlace)
        {
            EXPECT_EQ(mgr->Mode(), before);
        }
    }
}

TEST_F(CamManager, ReportsAChangeOnceAndThenComparesWithTheNewPose)
{
    UseCamera();
    Item* hero = Character("hero");
    ASSERT_TRUE(FreeOn(hero));
    Frame();
    // The frame before this may report the placing of the camera; clearing drops that, so the
    // string holds one character for each of the three still frames.
    ClearReports();
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Reports(), "000") << "a camera standing still";
    auto* body = BodyOf(hero);
    body->set_Pos(K3Vector3(0.0002f, 0, 0));
    ClearReports();
    Frame();
    Frame();
    Frame();
    // The first frame sees the move and reports 1. That pose then becomes the one compared with,
    // so the next two frames, with the body at rest, report 0.
    EXPECT_EQ(Reports(), "100") << "a move of 0.0002";
    // The eye fixed where it stands: the body's moves only turn the view.
    // 0.0262 beside a focus 5 away is a turn of 0.3 degrees, 0.0175 one of
    // 0.2.
    ASSERT_TRUE(Ok("ProcessInput", [] { script::ARGS a("FixVp"); a.add(1L); return a; }()));
    // The turns below are worked out for a focus 5 from the eye: atan(0.0175 / 5) is about 0.2
    // degrees and atan(0.0262 / 5) about 0.3. At another distance the same offsets would be other
    // angles, so the distance is asserted first.
    const float dist = Dist(CamPos(), D3DXVECTOR3(body->get_Pos()) + D3DXVECTOR3(0, 1.4f, 0));
    ASSERT_NEAR(dist, 5, 1e-3);
    ClearReports();
    // The body already stands at x = 0.0002, so the offset is added to that to keep the turn
    // measured from the pose reported last.
    body->set_Pos(K3Vector3(0.0002f + 0.0175f, 0, 0));
    Frame();
    EXPECT_EQ(Reports(), "0") << "a turn of 0.2 degrees";
    body->set_Pos(K3Vector3(0.0002f + 0.0262f, 0, 0));
    Frame();
    Frame();
    // The reports were not cleared, so the first 0 is the frame above. The step since that frame
    // is only about 0.1 degrees; it is reported because an unreported frame does not become the
    // pose compared with. Otherwise a slow drift would never be told.
    EXPECT_EQ(Reports(), "010") << "a turn of 0.3 degrees from the pose reported last";
    // A turn far below the threshold.
    ClearReports();
    // 0.00005 beside a focus 5 away turns the view by about 0.0006 degrees.
    body->set_Pos(K3Vector3(body->get_Pos().x + 0.00005f, 0, 0));
    Frame();
    EXPECT_EQ(Reports(), "0");
}

// A native listener of the update's end.
struct Told
{
    std::vector<bool> flags;
    // The user pointer is the Told that was put into the CamUpdateCb beside this function, so the
    // static function can reach its object.
    static void Fn(void* user, bool changed) { static_cast<Told*>(user)->flags.push_back(changed); }
};

TEST_F(CamManager, AnUpdateCallbackHandleTakesThePlaceOfTheScriptEvent)
{
    UseCamera();
    Item* hero = Character("hero");
    ASSERT_TRUE(FreeOn(hero));
    Frame();
    Told told;
    VViewRig::CamUpdateCb cb{&Told::Fn, &told};
    // The script methods take numbers only, so the callback travels as a handle that carries its
    // type. Told, the callback and the handle are locals; the test clears the callback with 0
    // before they go out of scope.
    qfx::NativeCallHandle handle(VViewRig::kUpdateCbType, &cb);
    ClearReports();
    ASSERT_TRUE(Ok("SetUpdateCb", script::ARGS(long(handle.handle()))));
    Frame();
    static_cast<VViewRig::CCcFree*>(mgr->Mode())->Yaw(0.5f);
    Frame();
    // The first frame stands still and gives false; the yaw of 0.5 before the second gives true.
    // The callback is thus told of each update, changed or not, as the script event is.
    EXPECT_EQ(told.flags, (std::vector<bool>{false, true}));
    EXPECT_EQ(Reports(), "") << "no script event with a callback";
    // A number that is no callback handle is refused and the old one kept.
    qfx::NativeCallHandle other(VViewRig::kSBoxArrayType, &cb);
    EXPECT_FALSE(Ok("SetUpdateCb", script::ARGS(long(other.handle()))));
    EXPECT_FALSE(Ok("SetUpdateCb", script::ARGS(long(reinterpret_cast<intptr_t>(&cb)))));
    long stale = 0;
    {
        // The inner scope ends the handle's life while its number lives on in stale.
        qfx::NativeCallHandle gone(VViewRig::kUpdateCbType, &cb);
        stale = long(gone.handle());
    }
    EXPECT_FALSE(Ok("SetUpdateCb", script::ARGS(stale))) << "a handle that no longer resolves";
    Frame();
    // Two calls before the refusals and one now: the refused numbers did not displace the callback
    // set first.
    EXPECT_EQ(told.flags.size(), 3u);
    // 0 clears it: the script hears again.
    EXPECT_TRUE(Ok("SetUpdateCb", script::ARGS(0L)));
    Frame();
    EXPECT_EQ(told.flags.size(), 3u);
    // The count of native calls stays at 3 and one script report arrives, so an update goes to one
    // listener or the other, not to both.
    EXPECT_EQ(Reports(), "0");
}

TEST_F(CamManager, ModeInterfacesAreHandlesThatEndWithTheirMode)
{
    UseCamera();
    Item* hero = Character("hero");
    ASSERT_TRUE(FreeOn(hero));
    const long handle = Call("GetModeIf", script::ARGS(0L)).value()->to_long();
    ASSERT_NE(handle, 0);
    auto* free = static_cast<VViewRig::ICcFree*>(
        qfx::NativeObjectTable::instance().find(handle, VViewRig::kCcFreeType));
    // The table hands back an untyped pointer that is cast straight to ICcFree, so it must have
    // been stored as the ICcFree part of the camera. The object's address as another of its bases
    // could differ from it.
    ASSERT_EQ(free, static_cast<VViewRig::ICcFree*>(dynamic_cast<VViewRig::CCcFree*>(mgr->Mode())));
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(handle, VViewRig::kCcRecType), nullptr) << "typed";
    EXPECT_EQ(Call("GetModeIf", script::ARGS(3L)).value()->to_long(), 0) << "not the current mode";
    ASSERT_TRUE(Ok("SetMode", Args({3, 0, 2, -6, 0, 0, 0, 0, 1, 0, 1.0})));
    // The number kept by a caller is not cleared for it; it just stops resolving once the mode has
    // ended, so a native caller has to look it up again before use.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(handle, VViewRig::kCcFreeType), nullptr)
        << "a handle kept from the ended free camera";
    EXPECT_EQ(Call("GetModeIf", script::ARGS(0L)).value()->to_long(), 0) << "the record camera is current";
    const long rec = Call("GetModeIf", script::ARGS(3L)).value()->to_long();
    EXPECT_NE(qfx::NativeObjectTable::instance().find(rec, VViewRig::kCcRecType), nullptr);
    EXPECT_TRUE(Ok("Clear"));
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(rec, VViewRig::kCcRecType), nullptr);
    EXPECT_EQ(Call("GetModeIf", script::ARGS(3L)).value()->to_long(), 0);
}

TEST_F(CamManager, GetCamDirWritesIntoAVectorAndRefusesAnythingElse)
{
    // Filled with 9 so that a written direction shows. The reference is held here because the same
    // object is passed to several calls and read afterwards.
    script::VREFT<script::Vector3Object> v(new script::Vector3Object(9, 9, 9));
    EXPECT_FALSE(Ok("GetCamDir", script::ARGS(static_cast<script::ScriptObject*>(v.get())))) << "no camera";
    UseCamera();
    EXPECT_TRUE(Ok("GetCamDir", script::ARGS(static_cast<script::ScriptObject*>(v.get()))));
    EXPECT_VEC_NEAR(D3DXVECTOR3(v->get(0), v->get(1), v->get(2)), D3DXVECTOR3(0, 0, 1), 1e-6);
    // The vector's address as a number, a two-component vector, a text.
    script::VREFT<script::Vector2Object> flat(new script::Vector2Object(9, 9));
    EXPECT_FALSE(Ok("GetCamDir", script::ARGS(long(reinterpret_cast<intptr_t>(v->data())))));
    EXPECT_FALSE(Ok("GetCamDir", script::ARGS(static_cast<script::ScriptObject*>(flat.get()))));
    EXPECT_FALSE(Ok("GetCamDir", script::ARGS("0,0,1")));
    // Still 9: the refused call did not write the components that would have fitted.
    EXPECT_EQ(flat->get(0), 9);
}

TEST_F(CamManager, GetFocusIsTheLastFramesFocus)
{
    EXPECT_FALSE(Call("GetFocus").value()) << "nothing without a mode";
    UseCamera();
    Item* hero = Character("hero", D3DXVECTOR3(1, 2, 3));
    ASSERT_TRUE(FreeOn(hero));
    VREF focus = Call("GetFocus").value();
    ASSERT_TRUE(focus);
    // Read right after SetMode with no frame between, so placing the camera already sets the
    // focus. The body's y of 2 plus 1.4 gives 3.4.
    EXPECT_EQ(std::string(focus->to_string().str()), "1,3.4,3");
}

TEST_F(CamManager, EveryMethodRefusesTooFewArgumentsAndChangesNothing)
{
    UseCamera();
    Item* hero = Character("hero");
    ASSERT_TRUE(FreeOn(hero));
    SBox box(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), D3DXVECTOR3(1, 1, 1));
    VViewRig::SBoxArray boxes{&box, 1};
    qfx::NativeCallHandle boxHandle(VViewRig::kSBoxArrayType, &boxes);
    // The key is 4 on purpose: the short lists below are filled with 4, so a SwitchLimitStatic
    // that ran with its one argument would find a real limit to change.
    ASSERT_TRUE(Ok("AddLimitStatic", Args({4, double(boxHandle.handle()), 1})));
    auto* free = dynamic_cast<VViewRig::CCcFree*>(mgr->Mode());
    const float yaw = free->GetYaw(), dist = free->GetDist(), pitch = free->GetPitch();
    const struct
    {
        const char* name;
        int needs;
    } methods[] = {{"ProcessInput", 1},   {"SetTgt", 1},          {"SetDebugRendering", 1}, {"GetCamDir", 1},
                   {"AddLimitObj", 2},    {"RemoveLimitObj", 1},  {"SwitchLimitObj", 2},    {"UpdateLimitObj", 3},
                   {"AddLimitStatic", 3}, {"RemoveLimitStatic", 1}, {"SwitchLimitStatic", 2}, {"GetModeIf", 1},
                   {"SetUpdateCb", 1},    {"SetZoom", 1},         {"SetChar", 1},           {"Pitch", 1},
                   {"Yaw", 1},            {"Stretch", 1},         {"SetMode", 2}};
    for (const auto& m : methods)
    {
        SCOPED_TRACE(m.name);
        script::ARGS few;
        // Gives one argument fewer than needed: none for 1, two for 3. For SetMode the lone 4 is
        // the id of the fly camera, so a wrongly accepted call would show in the mode id.
        for (int i = 0; i + 1 < m.needs; ++i)
            few.add(4L);
        EXPECT_TRUE(Call(m.name, few).isError());
    }
    EXPECT_EQ(mgr->ModeId(), 0);
    EXPECT_EQ(mgr->Mode(), free);
    EXPECT_EQ(mgr->Camera(), camera);
    EXPECT_FLOAT_EQ(free->GetYaw(), yaw);
    EXPECT_FLOAT_EQ(free->GetDist(), dist);
    EXPECT_FLOAT_EQ(free->GetPitch(), pitch);
    EXPECT_FALSE(mgr->DebugRendering());
    ASSERT_EQ(mgr->Limits().Static().count(4), 1u);
    EXPECT_TRUE(mgr->Limits().Dynamic().empty());
    // A static limit starts switched off, and the short SwitchLimitStatic call must not have
    // switched it on.
    EXPECT_FALSE(mgr->Limits().Static().at(4).enabled);
}

TEST_F(CamManager, BoxAndMatrixArgumentsAreTypedHandles)
{
    SBox box(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), D3DXVECTOR3(1, 1, 1));
    SBox two[2] = {box, box};
    VViewRig::SBoxArray boxes{two, 2};
    qfx::NativeCallHandle boxHandle(VViewRig::kSBoxArrayType, &boxes);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    VViewRig::MatrixArray matrices{m, 1};
    qfx::NativeCallHandle matrixHandle(VViewRig::kMatrixArrayType, &matrices);
    const double boxes2 = double(boxHandle.handle());
    // The rows share one manager, so their order counts: "the key again" is refused only because
    // "static of two" has just taken key 1. The counts are checked against the arrays behind the
    // handles, which hold two boxes and one matrix.
    struct Case
    {
        const char* what;
        const char* method;
        script::ARGS args;
        bool ok;
    } cases[] = {
        {"boxes as an address", "AddLimitObj", Args({double(reinterpret_cast<intptr_t>(two)), 1}), false},
        {"matrices where boxes belong", "AddLimitObj", Args({double(matrixHandle.handle()), 1}), false},
        {"more boxes than the array holds", "AddLimitObj", Args({boxes2, 3}), false},
        {"a negative count", "AddLimitStatic", Args({1, boxes2, -1}), false},
        {"boxes where matrices belong", "UpdateLimitObj", Args({0, boxes2, 1}), false},
        {"more matrices than the array holds", "UpdateLimitObj", Args({0, double(matrixHandle.handle()), 2}), false},
        {"static of two", "AddLimitStatic", Args({1, boxes2, 2}), true},
        {"the key again", "AddLimitStatic", Args({1, boxes2, 1}), false},
        {"a handle of nothing", "AddLimitStatic", Args({2, 999999, 1}), false},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ok(c.method, c.args), c.ok);
    }
    EXPECT_TRUE(mgr->Limits().Dynamic().empty());
    ASSERT_EQ(mgr->Limits().Static().size(), 1u);
    // Two boxes, not one: the refused second add of key 1 did not replace the first.
    EXPECT_EQ(mgr->Limits().Static().at(1).boxes.size(), 2u);
    // The boxes were copied: the caller's array may go.
    two[0].halfSize = D3DXVECTOR3(9, 9, 9);
    EXPECT_FLOAT_EQ(mgr->Limits().Static().at(1).boxes[0].halfSize.x, 1);
    // Index 0 goes to the first dynamic object that is accepted; the refused calls above used up
    // no index.
    EXPECT_EQ(Call("AddLimitObj", Args({boxes2, 2})).value()->to_long(), 0);
}

TEST_F(CamManager, TheManagerMadeLastIsCurrentUntilItGoes)
{
    EXPECT_EQ(VViewRig::CMgrCam::Current(), mgr);
    auto* second = MakeUnder<VViewRig::CMgrCam>("second");
    second->OnCreated();
    EXPECT_EQ(VViewRig::CMgrCam::Current(), second);
    second->del();
    // The current manager does not fall back to the older one, though mgr still exists; callers of
    // Current() have to expect null.
    EXPECT_EQ(VViewRig::CMgrCam::Current(), nullptr);
}
} // namespace

namespace
{
TEST_F(CamManager, StaticLimitObjectsAreTracedAsTheyChange)
{
    SBox box(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), D3DXVECTOR3(1, 1, 1));
    SBox three[3] = {box, box, box};
    VViewRig::SBoxArray boxes{three, 3};
    qfx::NativeCallHandle handle(VViewRig::kSBoxArrayType, &boxes);
    camtest::ClearTraced();
    ASSERT_TRUE(Ok("AddLimitStatic", Args({12, double(handle.handle()), 3})));
    // Key 12 is taken, so the call fails, but its line with a count of 2 is written before the key
    // is checked. The handle is checked earlier still, which is why the next call leaves no line.
    EXPECT_FALSE(Ok("AddLimitStatic", Args({12, double(handle.handle()), 2}))) << "traced, then refused";
    EXPECT_FALSE(Ok("AddLimitStatic", Args({13, 0, 2}))) << "no handle: not traced";
    ASSERT_TRUE(Ok("SwitchLimitStatic", Args({12, 1})));
    ASSERT_TRUE(Ok("SwitchLimitStatic", Args({12, 0})));
    ASSERT_TRUE(Ok("RemoveLimitStatic", Args({12})));
    // Key 40 was never added: removing it still succeeds and is traced.
    ASSERT_TRUE(Ok("RemoveLimitStatic", Args({40})));
    std::vector<std::string> cam;
    // Other lines may be traced as well, so only those that begin with the camera's tag are kept;
    // rfind with position 0 looks for it at the start alone.
    for (const std::string& line : camtest::Traced())
        if (line.rfind("【Cam】", 0) == 0)
            cam.push_back(line);
    // Seven calls, six lines: the add of key 13 is the one that is absent.
    EXPECT_EQ(cam, (std::vector<std::string>{
                       "【Cam】添加静态限制物体：索引=12，包围盒数量=3。\n",
                       "【Cam】添加静态限制物体：索引=12，包围盒数量=2。\n",
                       "【Cam】开关静态限制物体：索引=12，开关=1。\n",
                       "【Cam】开关静态限制物体：索引=12，开关=0。\n",
                       "【Cam】移除静态限制物体：索引=12。\n",
                       "【Cam】移除静态限制物体：索引=40。\n",
                   }));
}
} // namespace

namespace
{
TEST_F(CamManager, SetCharMovesTheFollowingModesToAnotherBody)
{
    UseCamera();
    Item* hero = Character("hero");
    Item* other = Character("other", D3DXVECTOR3(4, 0, 0));
    ASSERT_TRUE(FreeOn(hero));
    ASSERT_TRUE(Ok("SetChar", script::ARGS(static_cast<script::ScriptObject*>(other))));
    auto* free = dynamic_cast<VViewRig::CCcFree*>(mgr->Mode());
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->Body(), BodyOf(other));
    // SetChar changes the body at once; the camera's place is checked after a frame has computed
    // the pose from the new body.
    Frame();
    EXPECT_NEAR(Dist(CamPos(), D3DXVECTOR3(4, 1.4f, 0)), free->GetDist(), 1e-4);
    // No item: no body, and the camera is left where it is.
    ASSERT_TRUE(Ok("SetChar", script::ARGS(3L)));
    // The call succeeds with a number that is no item and takes the body away, so success does not
    // mean that there is a body afterwards.
    EXPECT_EQ(free->Body(), nullptr);
    const D3DXVECTOR3 was = CamPos();
    Frame();
    EXPECT_VEC_NEAR(CamPos(), was, 0);
    // The record camera has no body to change.
    ASSERT_TRUE(Ok("SetMode", Args({3, 0, 2, -6, 0, 0, 0, 0, 1, 0, 1.0})));
    EXPECT_TRUE(Ok("SetChar", script::ARGS(static_cast<script::ScriptObject*>(hero))));
    EXPECT_EQ(mgr->ModeId(), 3);
}

TEST_F(CamManager, ADestroyedCameraCountsAsNone)
{
    UseCamera();
    Item* hero = Character("hero");
    ASSERT_TRUE(FreeOn(hero));
    Frame();
    camera->del();
    // Both the manager and the mode must answer null here, since a pointer kept by either would
    // refer to a destroyed camera. The frame that follows has to run without one.
    EXPECT_EQ(mgr->Camera(), nullptr);
    EXPECT_EQ(mgr->Mode()->Camera(), nullptr);
    Frame();
    script::VREFT<script::Vector3Object> v(new script::Vector3Object());
    EXPECT_FALSE(Ok("GetCamDir", script::ARGS(static_cast<script::ScriptObject*>(v.get()))));
    // A new character is used so that the refusal cannot come from the rule against the free
    // camera's own character.
    EXPECT_FALSE(FreeOn(Character("later"))) << "no camera to drive";
    EXPECT_EQ(mgr->ModeId(), 0) << "the same mode id: nothing ended";
}

TEST_F(CamManager, ADestroyedBodyLeavesTheCameraAlone)
{
    UseCamera();
    Item* hero = Character("hero");
    ASSERT_TRUE(FreeOn(hero));
    Frame();
    const D3DXVECTOR3 was = CamPos();
    BodyOf(hero)->del();
    // The yaw would turn the view if the body were there. The command is still accepted, but the
    // frame after it must not move the camera.
    ASSERT_TRUE(Ok("Yaw", Args({1})));
    Frame();
    EXPECT_VEC_NEAR(CamPos(), was, 0);
    EXPECT_FALSE(mgr->Mode()->IsValid());
}
} // namespace
