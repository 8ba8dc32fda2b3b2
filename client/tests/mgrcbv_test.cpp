// The collision volume manager in a character group on the null device: a
// test volume container and a test camera manager that resolve the box
// handles the way the physics and camera plug-ins do, a test body that
// records where boxes are put, and the two-bone skin model of the 3D tests
// bent by its action. The box rows live in CollisionBv and CamBv of
// k_g_clinet.mdb and in PhysCbv of a model database, built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cbvhandles.h"
#include "d3dx9math.h"
#include "game/user/mgrcbv.h"
#include "gamecolumns.h"
#include "gameservertables.h"
#include "gamestatic/gamestatic.h"
#include "iobjposemgr.h"
#include "lm3danictrl.h"
#include "lm3dmovabletest.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "physbody.h"
#include "qfxnativeobjects.h"
#include "sbox.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
// DefineTables registers PhysCbv under this name, and one test writes it into a rolescp row for
// SETBODYID to find.
constexpr const char* kModelDb = "cbvmodel.mdb";
// Five CollisionBv rows and two CamBv rows have this type, good and bad ones mixed.
constexpr int32_t kPlainType = 5;
// Three CollisionBv rows that differ in their bone: one the skeleton has, none at all, and one it
// lacks.
constexpr int32_t kBoneType = 6;

// Turns a name into the number that script_callfunc and fun receive, so the test classes can
// compare calls by name.
int Id(const char* name)
{
    return script::ScrivoObject::hascord(name, -1);
}

// The cast itself checks nothing: T has to be the type that belongs to the handle type passed in.
// Callers test the result for null before using it.
template <class T> T* Resolve(long handle, uint64_t type)
{
    return static_cast<T*>(qfx::NativeObjectTable::instance().find(handle, type));
}

// A null argument reads as 0.
long Arg(const script::Argument& args, int i)
{
    return args[i] ? args[i]->to_long() : 0;
}

// The physics volume container: keeps the boxes it is given; a handle that
// does not resolve under its type is refused.
class Container : public Item
{
public:
    // Holds copies, because the handles behind the matrix and the half extents are gone once the
    // load has finished.
    struct Box
    {
        D3DXMATRIX transform;
        D3DXVECTOR3 half;
    };
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        // Both calls take the same pair, the transform handle first and the half extents handle
        // second.
        if (id == Id("addCbv") || id == Id("SetCbvCoarse"))
        {
            auto* m = Resolve<D3DXMATRIX>(Arg(args, 0), kCbvTransformHandleType);
            auto* h = Resolve<D3DXVECTOR3>(Arg(args, 1), kCbvHalfExtentsHandleType);
            if (!m || !h)
                return script::CFUN_ERR;
            // The coarse volume goes to its own list and gets no id, so it does not shift the
            // numbering of the boxes.
            if (id == Id("SetCbvCoarse"))
            {
                coarse.push_back({*m, *h});
                return script::CFUN_OK;
            }
            boxes.push_back({*m, *h});
            // The id is the list index plus firstId: the first box gets 10, the second 11. After
            // clearCbv the numbering starts at 10 again.
            return script::CFUNRESULT(new script::LongObject(long(boxes.size() - 1 + firstId)));
        }
        if (id == Id("clearCbv"))
        {
            ++clears;
            // Clears the boxes but not coarse or translations, so a test that counts translations
            // over several loads has to empty that list itself.
            boxes.clear();
            return script::CFUN_OK;
        }
        // Back from id to index, so 11 becomes 1. The range test below refuses ids outside the
        // list.
        const long index = Arg(args, 0) - firstId;
        if (id == Id("GetCbvSize") || id == Id("SetCbvSize") || id == Id("TranslateCbv"))
        {
            // The offset travels under another handle type than the sizes; a vector registered
            // under the wrong one does not resolve and the call fails.
            const uint64_t type = id == Id("TranslateCbv") ? kCbvVectorHandleType : kCbvHalfExtentsHandleType;
            auto* v = Resolve<D3DXVECTOR3>(Arg(args, 1), type);
            if (!v || index < 0 || index >= long(boxes.size()))
                return script::CFUN_ERR;
            // GetCbvSize answers through the caller's vector. TranslateCbv is only recorded, so a
            // box's transform here stays as it was when added.
            if (id == Id("GetCbvSize"))
                *v = boxes[size_t(index)].half;
            else if (id == Id("SetCbvSize"))
                boxes[size_t(index)].half = *v;
            else
                translations.push_back(*v);
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<Box> boxes, coarse;
    std::vector<D3DXVECTOR3> translations;
    int clears = 0;
    // Not zero, so that a test can tell a container id from a list index.
    long firstId = 10;
};

// "MgrCamera": one limit object; records its boxes, updates and switches.
class Camera : public Item
{
public:
    // The limit id is the constant 7. Box and matrix arrays arrive as a handle to the first
    // element plus a count, and both are copied.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == Id("AddLimitObj"))
        {
            auto* first = Resolve<SBox>(Arg(args, 0), kCbvBoxArrayHandleType);
            if (!first)
                return script::CFUN_ERR;
            ++adds;
            // Replaces the boxes of an earlier registration; the second argument is the number of
            // SBox elements.
            boxes.assign(first, first + Arg(args, 1));
            return script::CFUNRESULT(new script::LongObject(7));
        }
        if (id == Id("UpdateLimitObj"))
        {
            // Argument 0 is the limit id, 1 the matrix array and 2 its length. An id other than 7
            // is refused, so an update is recorded only for the limit handed out above.
            auto* first = Resolve<D3DXMATRIX>(Arg(args, 1), kCbvMatrixArrayHandleType);
            if (!first || Arg(args, 0) != 7)
                return script::CFUN_ERR;
            updates.emplace_back(first, first + Arg(args, 2));
            return script::CFUN_OK;
        }
        if (id == Id("SwitchLimitObj"))
        {
            switches.push_back(Arg(args, 0) * 10 + Arg(args, 1));
            return script::CFUN_OK;
        }
        if (id == Id("RemoveLimitObj"))
        {
            // Noted only: the recorded boxes and the add counter stay, so tests can still read
            // them.
            removed.push_back(Arg(args, 0));
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    int adds = 0;
    std::vector<SBox> boxes;
    std::vector<std::vector<D3DXMATRIX>> updates;
    std::vector<long> switches; // limit id * 10 + flag
    std::vector<long> removed;
};

// "PhyBody": records the box poses and removals; its centre frame is `world`.
class Body : public Item
{
public:
    // The part just stores the reference, so it may be given the body while that is still being
    // built. The frame is identity until a test moves it.
    Body() : part(*this) { D3DXMatrixIdentity(&world); }
    // The cast to IPhysics4Game comes before the pointer is stored as void*, because the caller
    // reads it back as exactly that type.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IPhysics4Game)
        {
            *out = static_cast<IPhysics4Game*>(&part);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    struct Pose
    {
        uint32_t id;
        D3DXMATRIX m;
    };
    // One entry for each IPhy_UpdateCbvPose call, in call order; tests clear the list before the
    // step they want to watch.
    std::vector<Pose> poses;
    std::vector<uint32_t> removed;
    D3DXMATRIX world;

private:
    // Stubs for the physics interface. IPhy_UpdateCbvPose and IPhy_RemoveCbv record into the body
    // and IPhy_GetCtrPose exposes its frame; the rest do nothing or return a fixed or unchanged
    // value.
    class Part : public IPhysics4Game
    {
    public:
        explicit Part(Body& b) : body(b) {}
        void IPhy_SetStep(const D3DXVECTOR3&) override {}
        void IPhy_SetAngStep(float) override {}
        void IPhy_SetPos(const D3DXVECTOR3&) override {}
        void IPhy_SetDir(float) override {}
        int IPhy_Reserved8() override { return 0; }
        void IPhy_SetVel(const D3DXVECTOR3&) override {}
        void IPhy_SetFallSpeed(float) override {}
        void IPhy_SetG(float) override {}
        float IPhy_GetG() override { return 0; }
        void IPhy_SwitchGrCtrl(bool) override {}
        float IPhy_Reserved14() override { return 0; }
        void IPhy_SetNearGndH(float) override {}
        void IPhy_SetRad(float) override {}
        float IPhy_GetRad() override { return 0; }
        D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
        const D3DXVECTOR3* IPhy_GetFallVel() override { return &zero; }
        float IPhy_GetModelYaw() override { return 0; }
        float IPhy_GetYawTotal() override { return 0; }
        D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override { return out; }
        void IPhy_SwitchCollision(bool) override {}
        void IPhy_SetIMass(float) override {}
        void IPhy_SetCollisionFlag(bool) override {}
        int IPhy_GetGroupId() override { return 0; }
        void IPhy_SetOffset(const D3DXVECTOR3&) override {}
        void IPhy_SetGbPose(const D3DXMATRIX&) override {}
        D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
        void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
        // Points at the live matrix, so a test moves the body just by writing to world.
        const D3DXMATRIX* IPhy_GetCtrPose() override { return &body.world; }
        D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return out; }
        void IPhy_Scale(const D3DXVECTOR3&) override {}
        // Copies the matrix, so the caller's pointer is needed only during the call.
        void IPhy_UpdateCbvPose(uint32_t index, const D3DXMATRIX* m) override { body.poses.push_back({index, *m}); }
        void IPhy_RemoveCbv(uint32_t index) override { body.removed.push_back(index); }
        void IPhy_SetMovFlag(bool) override {}

    private:
        Body& body;
        // Returned by address from IPhy_GetFallVel, so it has to be a member and not a local.
        D3DXVECTOR3 zero{0, 0, 0};
    };
    Part part;
};

// An item with a model pose. The manager only holds the interface, so any
// non-null answer serves.
class PoseItem : public Item
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IObjPoseMgr)
        {
            *out = &marker;
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    // Only its address matters; the value is not read here.
    int marker = 0;
};

const char* const kTurned = "1,0,0,0, 0,0,1,0, 0,-1,0,0, 5,0,0,1"; // y axis along z, moved by 5 on x

// Fills the shared document store once per process; the static lambda makes later SetUp calls skip
// the work.
void DefineTables()
{
    static const bool defined = []
    {
        using tbdatafixture::TableBuilder;
        // The numbers in set() and text() below are positions in this list: 0 is id, 1 Type, 4
        // size, 5 bone, 6 matrix.
        TableBuilder collision({{"id", DBTYPE_INTEGER, 4, true},
                                {"Type", DBTYPE_INTEGER, 4, true},
                                {"name", DBTYPE_VARCHAR, 32, false},
                                {"flag", DBTYPE_INTEGER, 4, true},
                                {"size", DBTYPE_VARCHAR, 64, false},
                                {"bone", DBTYPE_VARCHAR, 32, false},
                                {"matrix", DBTYPE_VARCHAR, 200, false}});
        // The plain case: no bone and no matrix, and the half extents become 0.5, 1, 1.5.
        collision.row().set(0, int32_t(1)).set(1, kPlainType).text(2, "PHY_shenti").set(3, int32_t(0)).text(4, "1,2,3");
        // A flag of 1 keeps the row from being loaded although its size is good.
        collision.row().set(0, int32_t(2)).set(1, kPlainType).text(2, "skipped").set(3, int32_t(1)).text(4, "1,1,1");
        // Fifteen numbers instead of sixteen, which rejects the row.
        collision.row().set(0, int32_t(3)).set(1, kPlainType).text(2, "short").set(3, int32_t(0)).text(4, "1,1,1")
            .text(6, "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0");
        // A row with this name goes to SetCbvCoarse instead of becoming a box.
        collision.row().set(0, int32_t(4)).set(1, kPlainType).text(2, "__CbvCoarse").set(3, int32_t(0)).text(4, "4,4,4");
        // The size is separated by spaces and the matrix by commas; both forms have to parse.
        collision.row().set(0, int32_t(5)).set(1, kPlainType).text(2, "arm").set(3, int32_t(0)).text(4, "2 2 2")
            .text(6, kTurned);
        collision.row().set(0, int32_t(6)).set(1, kBoneType).text(2, "upper").set(3, int32_t(0)).text(4, "1,1,1")
            .text(5, "upper");
        collision.row().set(0, int32_t(7)).set(1, kBoneType).text(2, "fixed").set(3, int32_t(0)).text(4, "1,1,1");
        // No bone of the skeleton is called "tail"; the box is still loaded, just not bound.
        collision.row().set(0, int32_t(8)).set(1, kBoneType).text(2, "nobone").set(3, int32_t(0)).text(4, "1,1,1")
            .text(5, "tail");
        TableBuilder cam({{"id", DBTYPE_INTEGER, 4, true},
                          {"ObjType", DBTYPE_INTEGER, 4, true},
                          {"size", DBTYPE_VARCHAR, 64, false},
                          {"bone", DBTYPE_VARCHAR, 32, false},
                          {"matrix", DBTYPE_VARCHAR, 200, false}});
        // Half extents 1, 2, 1. The row after it has a size that does not parse, so one camera box
        // is left for this type.
        cam.row().set(0, int32_t(1)).set(1, kPlainType).text(2, "2,4,2");
        cam.row().set(0, int32_t(2)).set(1, kPlainType).text(2, "bad");
        // Has neither an id nor a type column, so the positions differ from CollisionBv: name is 0
        // and size is 2.
        TableBuilder phys({{"name", DBTYPE_VARCHAR, 32, false},
                           {"flag", DBTYPE_INTEGER, 4, true},
                           {"size", DBTYPE_VARCHAR, 64, false},
                           {"bone", DBTYPE_VARCHAR, 32, false},
                           {"matrix", DBTYPE_VARCHAR, 200, false}});
        phys.row().text(0, "PHY_shenti").set(1, int32_t(0)).text(2, "1,2,1");
        phys.row().text(0, "head").set(1, int32_t(0)).text(2, "1,1,1").text(3, "upper");
        auto* store = tbdatafixture::sharedFakeDocStore();
        store->tables.emplace(std::make_pair(std::string(CGameStatic::kClientDb), std::string("CollisionBv")), collision);
        store->tables.emplace(std::make_pair(std::string(CGameStatic::kClientDb), std::string("CamBv")), cam);
        store->tables.emplace(std::make_pair(std::string(kModelDb), std::string("PhysCbv")), phys);
        tbdatafixture::defineDatabase(kModelDb);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // Column 0 is the key in each of the three tables: the id in the first two, the name in
        // PhysCbv.
        set->SetRowKey(CGameStatic::kClientDb, "CollisionBv", 0, DBUSETYPE_BUF);
        set->SetRowKey(CGameStatic::kClientDb, "CamBv", 0, DBUSETYPE_BUF);
        set->SetRowKey(kModelDb, "PhysCbv", 0, DBUSETYPE_BUF);
        return true;
    }();
    (void)defined;
}

void ExpectVector(const D3DXVECTOR3& got, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(got.x, x, 1e-5f) << what;
    EXPECT_NEAR(got.y, y, 1e-5f) << what;
    EXPECT_NEAR(got.z, z, 1e-5f) << what;
}

// Walks the sixteen floats in a row from _11 on, so element 4 is _21 and elements 12 to 14 are the
// translation.
void ExpectMatrix(const D3DXMATRIX& got, const D3DXMATRIX& want, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&got._11)[i], (&want._11)[i], 1e-4f) << what << ", element " << i;
}

// Builds a body, a skinned model, a pose item, a container and a camera, then the manager under
// test. The names given to them matter, because the manager is told only the model's name and gets
// the body and the camera from the group.
class MgrCbvTest : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // The clock is global to the process; TearDown puts it back so that later tests do not
        // inherit the moved time.
        saved = Window::CURTIME;
        Window::CURTIME = 5000;
        gameservertables::defineTables();
        DefineTables();
        MovableWindow::SetUp();
        // The model is given these paths below, so the files have to exist first.
        files.Write(4);
        body = MakeUnder<Body>();
        body->setName("PhyBody");
        model = MakeUnder<LM3D_SkinModel>();
        model->setName("skin");
        model->set_Skeleton(files.skeleton.c_str());
        model->set_SkinCount(1);
        model->set_Skin(0, files.skin.c_str(), true);
        model->set_ActPart(1, files.bend.c_str());
        // Started and then updated 100 ms later, so the skeleton already has a pose when a test
        // loads bone-bound boxes.
        model->get_AniCtrl()->Start();
        Window::CURTIME += 100;
        model->update();
        pose = MakeUnder<PoseItem>();
        container = MakeUnder<Container>();
        camera = MakeUnder<Camera>();
        camera->setName("MgrCamera");
        cbv = MakeUnder<CMgrCbv>();
        cbv->setName("BodyCbv");
        // Comes last, when the items it works with exist. A failed Init ends the setup, since the
        // tests depend on it.
        ASSERT_TRUE(cbv->Init(container, "skin", pose));
    }
    void TearDown() override
    {
        MovableWindow::TearDown();
        Window::CURTIME = saved;
    }
    // Goes through fun by name id, the way a script call would, with no extra call data.
    script::CFUNRESULT Call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return cbv->fun(Id(name), args, nullptr);
    }
    static script::ARGS Numbers(std::initializer_list<double> values)
    {
        script::ARGS a;
        for (double v : values)
            a.add(v);
        return a;
    }

    decltype(Window::CURTIME) saved = 0;
    lm3dtest::SkinFiles files;
    // MakeUnder hands out plain pointers and the fixture does not delete them.
    Body* body = nullptr;
    LM3D_SkinModel* model = nullptr;
    PoseItem* pose = nullptr;
    Container* container = nullptr;
    Camera* camera = nullptr;
    CMgrCbv* cbv = nullptr;
};

// Calls ParseRow directly, without the container. Sizes are full lengths, halved on reading, and
// the box is lifted by half its height so that it stands on its origin: "1,2,3" gives a centre of
// 0, 1, 0.
TEST_F(MgrCbvTest, SizeAndMatrixTextsGiveHalfExtentsAndACentredBoxOrRejectTheRow)
{
    struct Case
    {
        const char* size;
        const char* matrix;
        bool accepted;
        D3DXVECTOR3 half;
        D3DXVECTOR3 centre;
    };
    // In the turned case the half height is 2 and the box's Y axis is world z, so the centre is 5,
    // 0, 0 plus 0, 0, 2. The rejected ones have 15 or 17 matrix numbers, two or four sizes, a
    // word, a nan, or no size text at all. A null or empty matrix is accepted.
    const Case cases[] = {
        {"1,2,3", nullptr, true, {0.5f, 1, 1.5f}, {0, 1, 0}},
        {"1 2 3", "", true, {0.5f, 1, 1.5f}, {0, 1, 0}},
        // The lift goes along the box's own Y axis, here world z.
        {"2,4,2", kTurned, true, {1, 2, 1}, {5, 0, 2}},
        {"1,2,3", "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0", false, {}, {}},
        {"1,2,3", "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1,9", false, {}, {}},
        {"1,2", nullptr, false, {}, {}},
        {"1,2,3,4", nullptr, false, {}, {}},
        {"1,x,3", nullptr, false, {}, {}},
        {"1,nan,3", nullptr, false, {}, {}},
        {"", nullptr, false, {}, {}},
        {nullptr, nullptr, false, {}, {}},
    };
    for (const Case& c : cases)
    {
        // The null checks are needed because a std::string must not be built from a null pointer.
        const std::string what = std::string(c.size ? c.size : "(null)") + " / " + (c.matrix ? c.matrix : "(null)");
        D3DXVECTOR3 half(0, 0, 0);
        CMgrCbv::CbvRec rec;
        // Stops at the first wrong verdict, since the values compared below mean something only
        // for an accepted row.
        ASSERT_EQ(cbv->ParseRow(c.size, nullptr, c.matrix, half, rec), c.accepted) << what;
        if (!c.accepted)
            continue;
        ExpectVector(half, c.half.x, c.half.y, c.half.z, what);
        ExpectVector(D3DXVECTOR3(rec.transform._41, rec.transform._42, rec.transform._43), c.centre.x, c.centre.y,
                     c.centre.z, what);
        // No bone name was passed, and -1 is the index for an unbound box.
        EXPECT_EQ(rec.bone, -1) << what;
    }
}

TEST_F(MgrCbvTest, LoadingATypeSendsResolvableBoxesSkipsBadRowsAndSetsTheCoarseVolume)
{
    // Baseline for the check below that the load gives back each handle it registers.
    const size_t handlesBefore = qfx::NativeObjectTable::instance().size();
    ASSERT_FALSE(Call("loadCbvEx", script::ARGS(long(kPlainType))).isError());
    // The container is cleared even on the first load, when it holds nothing yet.
    EXPECT_EQ(container->clears, 1);
    // "PHY_shenti" and "arm"; the flagged row and the 15-number matrix are
    // skipped, the coarse volume is no box.
    ASSERT_EQ(container->boxes.size(), 2u);
    ExpectVector(container->boxes[0].half, 0.5f, 1, 1.5f, "PHY_shenti");
    // The height of 2 puts the centre at 1.
    EXPECT_NEAR(container->boxes[0].transform._42, 1, 1e-5f);
    ExpectVector(container->boxes[1].half, 1, 1, 1, "arm");
    ASSERT_EQ(container->coarse.size(), 1u);
    ExpectVector(container->coarse[0].half, 2, 2, 2, "coarse");
    ASSERT_EQ(cbv->Volumes().size(), 2u);
    // The id is the container's answer and not the list position; later calls use it to address
    // the box.
    EXPECT_EQ(cbv->Volumes()[0].physId, 10);
    EXPECT_EQ(cbv->Volumes()[0].nameId, Id("PHY_shenti"));
    EXPECT_EQ(cbv->Volumes()[1].physId, 11);
    // The handles lived for the calls only.
    EXPECT_EQ(qfx::NativeObjectTable::instance().size(), handlesBefore);

    // Loading again replaces the boxes.
    ASSERT_FALSE(Call("loadCbvEx", script::ARGS(long(kPlainType))).isError());
    EXPECT_EQ(container->clears, 2);
    EXPECT_EQ(cbv->Volumes().size(), 2u);

    // A type without rows clears them; without a container nothing changes.
    ASSERT_FALSE(Call("loadCbvEx", script::ARGS(99L)).isError());
    // A type without rows is not an error: the call succeeds and leaves an empty list.
    EXPECT_TRUE(cbv->Volumes().empty());
}

// A load that lacks what it needs must fail before it clears anything, so the two boxes of the
// first load are counted again after the failures.
TEST_F(MgrCbvTest, ALoadThatCannotStartKeepsTheBoxesAndTheBodyIdFormsSetTypeAndDatabase)
{
    ASSERT_FALSE(Call("loadCbvEx", script::ARGS(long(kPlainType))).isError());
    // No model database yet.
    EXPECT_TRUE(Call("loadCbv", script::ARGS("PhysCbv")).isError());
    EXPECT_TRUE(Call("loadBv").isError());
    EXPECT_EQ(cbv->Volumes().size(), 2u);
    // One argument without shared rows needs the role's rolescp row.
    EXPECT_TRUE(Call("SETBODYID", script::ARGS(123456L)).isError());
    EXPECT_TRUE(Call("SETBODYID").isError());
    // Two arguments: the type, and the database of a row that is not there.
    ASSERT_FALSE(Call("SETBODYID", script::ARGS(long(kPlainType), 1L)).isError());
    EXPECT_EQ(cbv->ObjType(), kPlainType);
    EXPECT_EQ(cbv->DbName(), "");

    // Shared rows that are not ready are not taken: the rolescp row decides.
    ShareDt share;
    script::CLALLFUNEXDATA extra("SETBODYID", nullptr, &share);
    EXPECT_TRUE(cbv->fun(Id("SETBODYID"), script::ARGS(123456L), &extra).isError());
    // Neither the failed nor the successful SETBODYID calls touched the loaded boxes.
    EXPECT_EQ(cbv->Volumes().size(), 2u);
}

// One loadBv call fills both sides: the physics boxes from PhysCbv in the model database and the
// camera boxes from CamBv.
TEST_F(MgrCbvTest, TheModelDatabaseTableAndTheCameraBoxesLoadTogether)
{
    // The model database's name as SETBODYID would take it from rolescp.
    TBDATA::CDBRow row(CGameStatic::kServerDb, "rolescp", 0, &kPlainType, 1);
    ASSERT_TRUE(row.IsReady());
    // Column 6 holds the database name that SETBODYID picks up in the call below; the row is keyed
    // by the same number as its second argument.
    row.SetInt(5, kPlainType);
    row.SetString(6, kModelDb);
    ASSERT_FALSE(Call("SETBODYID", script::ARGS(long(kPlainType), long(kPlainType))).isError());
    EXPECT_EQ(cbv->DbName(), kModelDb);
    ASSERT_FALSE(Call("loadBv").isError());
    ASSERT_EQ(container->boxes.size(), 2u);
    // CollisionBv has a row of the same name with a z half extent of 1.5, so 0.5 proves that the
    // model database was read.
    ExpectVector(container->boxes[0].half, 0.5f, 1, 0.5f, "PhysCbv PHY_shenti");
    // One camera limit with the one good CamBv row.
    EXPECT_EQ(camera->adds, 1);
    ASSERT_EQ(camera->boxes.size(), 1u);
    ExpectVector(camera->boxes[0].halfSize, 1, 2, 1, "camera box");
    EXPECT_EQ(cbv->CamLimitId(), 7);
    // The first matrices are sent while loading, before any OnUpdate.
    ASSERT_EQ(camera->updates.size(), 1u);
}

// A box grows from its centre, so it has to move by the change in half height to keep its base in
// place. Factor 2 takes the half height from 1 to 2 and lifts by 1; factor 0.5 takes it to 0.5 and
// lowers by 0.5.
TEST_F(MgrCbvTest, ScalingChangesTheSizeAndMovesTheBoxUpOnlyWhenTheHeightChanges)
{
    struct Case
    {
        double x, y, z;
        bool moves;
        D3DXVECTOR3 offset;
        D3DXVECTOR3 half;
    };
    const Case cases[] = {
        {1, 2, 1, true, {0, 1, 0}, {0.5f, 2, 1.5f}},
        {2, 1, 2, false, {}, {1, 1, 3}},
        {1, 0.5, 1, true, {0, -0.5f, 0}, {0.5f, 0.5f, 1.5f}},
    };
    for (const Case& c : cases)
    {
        const std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z);
        // The container keeps its translations across loads, so they are emptied here. Loading
        // again restores the sizes, otherwise the factors of successive cases would multiply.
        container->translations.clear();
        ASSERT_FALSE(Call("loadCbvEx", script::ARGS(long(kPlainType))).isError());
        ASSERT_FALSE(Call("scaleCbv", Numbers({c.x, c.y, c.z})).isError()) << what;
        // Two boxes are loaded but at most one moves: without a name the scaling applies to
        // "PHY_shenti", box 0.
        ASSERT_EQ(container->translations.size(), c.moves ? 1u : 0u) << what;
        if (c.moves)
            ExpectVector(container->translations[0], c.offset.x, c.offset.y, c.offset.z, what);
        ExpectVector(container->boxes[0].half, c.half.x, c.half.y, c.half.z, what);
    }
    // A name that no box has changes nothing.
    script::ARGS named = Numbers({3, 3, 3});
    // The optional fourth argument names the box to scale.
    named.add("nothere");
    ASSERT_FALSE(Call("scaleCbv", named).isError());
    // Also shows that the unnamed scalings above left this box alone.
    ExpectVector(container->boxes[1].half, 1, 1, 1, "arm");
}

// A bound box is placed as its own transform times the current matrix of its bone; an unbound one
// gets no pose call at all.
TEST_F(MgrCbvTest, ABoneBoundBoxFollowsItsBoneAndABoxWithoutBoneNeverMoves)
{
    ASSERT_FALSE(Call("loadCbvEx", script::ARGS(long(kBoneType))).isError());
    ASSERT_EQ(cbv->Volumes().size(), 3u);
    const int upper = model->FindBoneByName("upper");
    ASSERT_GE(upper, 0);
    EXPECT_EQ(cbv->Volumes()[0].bone, upper);
    EXPECT_EQ(cbv->Volumes()[1].bone, -1);
    EXPECT_EQ(cbv->Volumes()[2].bone, -1); // "tail" is no bone of the skeleton
    // Three boxes but one bone in use, as the other two are unbound.
    ASSERT_EQ(cbv->Bones().size(), 1u);
    // Placed at once on loading: the bone box only.
    ASSERT_EQ(body->poses.size(), 1u);
    EXPECT_EQ(body->poses[0].id, uint32_t(cbv->Volumes()[0].physId));

    // Copied now, because the list is cleared before the second update.
    const D3DXMATRIX first = body->poses[0].m;
    Window::CURTIME += 400;
    // The model has to update before the manager, which reads the bone's current matrix.
    model->update();
    body->poses.clear();
    cbv->OnUpdate(1);
    ASSERT_EQ(body->poses.size(), 1u);
    EXPECT_EQ(body->poses[0].id, uint32_t(cbv->Volumes()[0].physId));
    D3DXMATRIX want;
    // With row vectors the left matrix applies first: the box is placed relative to the bone, then
    // carried by it.
    D3DXMatrixMultiply(&want, &cbv->Volumes()[0].transform, model->get_CurBoneMatrixRel(upper));
    ExpectMatrix(body->poses[0].m, want, "bone box");
    // Without this the comparison above would also pass for a bone that stands still.
    bool moved = false;
    for (int i = 0; i < 16; ++i)
        moved |= std::fabs((&first._11)[i] - (&want._11)[i]) > 1e-3f;
    EXPECT_TRUE(moved) << "the bending bone should carry the box";

    // removeCbv takes the box from the body and the list.
    ASSERT_FALSE(Call("removeCbv", script::ARGS("upper")).isError());
    // The bound box is gone and the two left have no bone, so the next update sends no pose.
    ASSERT_EQ(body->removed.size(), 1u);
    EXPECT_EQ(cbv->Volumes().size(), 2u);
    body->poses.clear();
    cbv->OnUpdate(2);
    EXPECT_TRUE(body->poses.empty());
}

// Follows one camera limit through its life: registered on load, updated from the body's frame,
// switched off and on, removed and at last forgotten.
TEST_F(MgrCbvTest, CameraBoxesRegisterOnceFollowTheBodyAndSwitchOffAndClear)
{
    ASSERT_TRUE(cbv->LoadCamVolumes(kPlainType));
    EXPECT_EQ(camera->adds, 1);
    ASSERT_EQ(camera->updates.size(), 1u);
    ASSERT_EQ(camera->updates[0].size(), 1u);
    // The box lifted by its half height, in the body's frame.
    EXPECT_NEAR(camera->updates[0][0]._42, 2, 1e-5f);

    D3DXMatrixTranslation(&body->world, 3, 4, 5);
    cbv->OnUpdate(1);
    // Moving the body sends new matrices for the same limit; it is not registered again.
    EXPECT_EQ(camera->adds, 1);
    ASSERT_EQ(camera->updates.size(), 2u);
    D3DXMATRIX want;
    // The lift of 2 plus the body's 3, 4, 5 puts the box at 3, 6, 5.
    D3DXMatrixMultiply(&want, &cbv->CamVolumes()[0].transform, &body->world);
    ExpectMatrix(camera->updates[1][0], want, "camera box");

    ASSERT_FALSE(Call("SwitchState", script::ARGS(0L)).isError());
    // SwitchState stops the manager's own updates and passes the flag on to the camera: limit 7
    // with flag 0 is recorded as 70.
    EXPECT_EQ(cbv->getEnableUpdate(), 0);
    ASSERT_EQ(camera->switches.size(), 1u);
    EXPECT_EQ(camera->switches[0], 70);
    ASSERT_FALSE(Call("SwitchState", script::ARGS(1L)).isError());
    EXPECT_EQ(camera->switches.back(), 71);

    // onDead removes the limit but keeps the boxes; ClearCamBv forgets them.
    ASSERT_FALSE(Call("onDead").isError());
    EXPECT_EQ(camera->removed, std::vector<long>{7});
    EXPECT_EQ(cbv->CamLimitId(), 7);
    ASSERT_FALSE(Call("ClearCamBv").isError());
    // -1 means no limit is registered, so the OnUpdate that follows sends nothing and the count
    // stays at two.
    EXPECT_EQ(cbv->CamLimitId(), -1);
    EXPECT_TRUE(cbv->CamVolumes().empty());
    cbv->OnUpdate(2);
    EXPECT_EQ(camera->updates.size(), 2u);
    // Without camera rows nothing is registered.
    EXPECT_FALSE(cbv->LoadCamVolumes(99));
    EXPECT_EQ(camera->adds, 1);
}

// Init depends on the pose interface alone: an item without it is refused, while a model name that
// finds nothing is accepted and just leaves bones unresolved.
TEST_F(MgrCbvTest, InitNeedsAModelPoseAndBindsWhatIsThere)
{
    CMgrCbv* other = MakeUnder<CMgrCbv>();
    script::ARGS noPose;
    // The cast passes the item to add as a script object.
    noPose.add(static_cast<script::ScriptObject*>(container));
    noPose.add("skin");
    // The container stands in the pose position but does not answer to IID_IObjPoseMgr, which is
    // why init fails.
    noPose.add(static_cast<script::ScriptObject*>(container));
    EXPECT_TRUE(other->fun(Id("init"), noPose, nullptr).isError());
    // Without a container no load starts.
    EXPECT_FALSE(other->LoadVolumesByType(kPlainType));
    script::ARGS good;
    good.add(static_cast<script::ScriptObject*>(container));
    good.add("noskin");
    good.add(static_cast<script::ScriptObject*>(pose));
    ASSERT_FALSE(other->fun(Id("init"), good, nullptr).isError());
    // Without the named model no bone is found.
    EXPECT_EQ(other->BoneIndexOf("upper"), -1);
    ASSERT_TRUE(other->LoadVolumesByType(kBoneType));
    ASSERT_FALSE(other->Volumes().empty());
    // "upper" was bound in the test with the skin model; here the same row loads as an unbound
    // box.
    EXPECT_EQ(other->Volumes()[0].bone, -1);
}
} // namespace
