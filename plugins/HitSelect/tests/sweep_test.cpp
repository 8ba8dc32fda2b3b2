// The picker's cached inverses and world-box tree against the plain walk
// that inverts every matrix and tests every box on every pick: over random
// scenes of turned, scaled, flattened and coinciding quads, with objects
// moved, resized, linked to others, removed, deleted and added, and with
// the objects they follow moved, between picks, both must give the same hit
// list, field for field and in the same order.
#include <cstring>
#include <random>
#include <set>

#include "lm3dmodelfiles.h"
#include "pickworld.h"
#include "vapicker.h"

namespace
{
using picktest::ListeningModel;
using VPicking::CVaPicker;
using VPicking::PickHit;

class Sweep : public picktest::PickWorld
{
protected:
    void SetUp() override
    {
        PickWorld::SetUp();
        // A second source with a larger quad and a box well beyond it, so
        // that switching sources changes the box under the same matrix.
        frametest::FrameSpec big = lm3dtest::SlidingQuad(0, 0, -1, -1, 3);
        big.box = K3Box3{{-2, -2, -0.5f}, {3, 3, 0.5f}};
        bigQuad = folder.Write("big.k3f", lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), big));
    }

    std::vector<PickHit> Hits(bool plain, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
    {
        CVaPicker::HitList().clear();
        if (plain)
            picker().PickObjectsPlain(origin, direction);
        else
            picker().PickObjects(origin, direction);
        return std::vector<PickHit>(CVaPicker::HitList().begin(), CVaPicker::HitList().end());
    }
    CVaPicker& picker() { return *mgr->Picker(); }

    void Place(std::mt19937& rng, ListeningModel* m)
    {
        std::uniform_real_distribution<float> pos(-3, 3), depth(-2, 6), angle(-3.2f, 3.2f), scale(0.2f, 3);
        std::uniform_int_distribution<int> shape(0, 9);
        const int s = shape(rng);
        const auto& objects = picker().Objects();
        if (s == 0 && !objects.empty())
        {
            // Exactly where another stands: a tie.
            auto* other = static_cast<ListeningModel*>(objects[rng() % objects.size()].object.get());
            if (other != m)
            {
                const K3Matrix4 local = other->get_Matrix();
                m->set_Matrix(local);
                return;
            }
        }
        m->set_Pos(K3Vector3(pos(rng), pos(rng), depth(rng)));
        // Square to the axes, a quad fills its world box: hits at its
        // edges are the ones a box cut short would lose.
        D3DXQUATERNION q(0, 0, 0, 1);
        if (s > 4)
            D3DXQuaternionRotationYawPitchRoll(&q, angle(rng), angle(rng), angle(rng));
        m->set_Rotate(q);
        if (s == 1)
            m->set_Scale(K3Vector3(0, 1, 1)); // singular: never met
        else if (s == 2)
            m->set_Scale(K3Vector3(scale(rng), 0.001f, scale(rng))); // flattened
        else
            m->set_Scale(K3Vector3(scale(rng), scale(rng), scale(rng)));
    }
    Item* Any(std::mt19937& rng) { return picker().Objects()[rng() % picker().Objects().size()].object.get(); }
    ListeningModel* Add(std::mt19937& rng, int n)
    {
        ListeningModel* m = Model("M" + std::to_string(n), 0, 0);
        if (rng() % 3 == 0)
        {
            m->setSrc(bigQuad.c_str());
            big.insert(m);
        }
        Place(rng, m);
        EXPECT_TRUE(picker().AddObj(m, 2));
        return m;
    }

    std::string bigQuad;
    std::set<Item*> big;
};

void ExpectSameHits(const std::vector<PickHit>& fast, const std::vector<PickHit>& plain)
{
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t i = 0; i < fast.size(); ++i)
    {
        SCOPED_TRACE(i);
        const PickHit& a = fast[i];
        const PickHit& b = plain[i];
        EXPECT_EQ(a.pObject, b.pObject);
        EXPECT_EQ(a.nIndex1, b.nIndex1);
        EXPECT_EQ(a.nIndex2, b.nIndex2);
        EXPECT_EQ(a.nIndex3, b.nIndex3);
        EXPECT_EQ(a.nListenerType, b.nListenerType);
        // Bit for bit: the same matrices reach the same geometry test.
        EXPECT_EQ(std::memcmp(&a.fDistance, &b.fDistance, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a.vPoint, b.vPoint, sizeof(a.vPoint)), 0);
        EXPECT_EQ(std::memcmp(&a.fU, &b.fU, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&a.fV, &b.fV, sizeof(float)), 0);
    }
}

TEST_F(Sweep, RandomScenesGiveTheHitsOfThePlainWalkAsObjectsChange)
{
    std::mt19937 rng(153);
    int next = 0;
    for (int i = 0; i < 40; ++i)
        Add(rng, next++);
    std::uniform_real_distribution<float> unit(-1, 1), pos(-4, 4);
    size_t picksWithHits = 0, picksWithSeveral = 0, total = 0, tested = 0;
    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE(round);
        // Every few rounds the eye moves, now and then into the scene.
        if (round % 5 == 4)
        {
            camera->MakePosDirUp(D3DXVECTOR3(pos(rng), pos(rng), round % 10 == 9 ? 1.0f : -6.0f),
                                 D3DXVECTOR3(unit(rng) * 0.3f, unit(rng) * 0.3f, 1), D3DXVECTOR3(0, 1, 0));
        }
        // The scene changes between picks: some rounds not at all, so
        // that the caches are used as they stand.
        const unsigned change = rng() % 8;
        if (change == 1 || change == 2)
            for (int k = 0; k < 5; ++k)
                Place(rng, static_cast<ListeningModel*>(
                               picker().Objects()[rng() % picker().Objects().size()].object.get()));
        else if (change == 3)
        {
            // The box alone changes: another source under the same matrix.
            auto* m = static_cast<ListeningModel*>(
                picker().Objects()[rng() % picker().Objects().size()].object.get());
            const bool wasBig = big.erase(m) > 0;
            if (!wasBig)
                big.insert(m);
            m->setSrc(wasBig ? quad.c_str() : bigQuad.c_str());
        }
        else if (change == 4 && picker().Objects().size() > 10)
        {
            Item* gone = picker().Objects()[rng() % picker().Objects().size()].object.get();
            ASSERT_TRUE(picker().RemoveObj(gone));
            Item* deleted = picker().Objects()[rng() % picker().Objects().size()].object.get();
            deleted->del();
            // TryPick drops the deleted one before it walks; a test pick
            // tells nobody.
            EXPECT_FALSE(Pick(POINT{kWidth / 2, kHeight / 2}, 3, 0));
            for (const CVaPicker::Entry& e : picker().Objects())
                ASSERT_NE(e.object.get(), deleted);
        }
        else if (change == 5)
            for (int k = 0; k < 3; ++k)
                Add(rng, next++);
        else if (change == 6)
        {
            // One follows another (or stops following); it composes from its
            // target at its update.
            auto* m = static_cast<ListeningModel*>(Any(rng));
            auto* target = static_cast<ListeningModel*>(Any(rng));
            m->set_Link(target == m || rng() % 4 == 0 ? nullptr : new LM3D_ModelLink_Movable(target));
            m->update();
        }
        else if (change == 7)
        {
            // Targets move: their followers some rounds updated, some not
            // (still at their old place until then).
            for (int k = 0; k < 3; ++k)
                Place(rng, static_cast<ListeningModel*>(Any(rng)));
            if (rng() % 2)
                for (const CVaPicker::Entry& e : picker().Objects())
                    if (e.renderable->get_Link())
                        e.renderable->update();
        }

        for (int ray = 0; ray < 40; ++ray)
        {
            D3DXVECTOR3 origin, direction;
            ASSERT_TRUE(picker().MakeRay(unit(rng), unit(rng), origin, direction));
            const std::vector<PickHit> fast = Hits(false, origin, direction);
            // Only the first pick after a change looks at the objects again.
            if (ray > 0)
                EXPECT_EQ(picker().LastRefreshed(), 0u);
            tested += picker().LastTested();
            const std::vector<PickHit> plain = Hits(true, origin, direction);
            ExpectSameHits(fast, plain);
            picksWithHits += !plain.empty();
            picksWithSeveral += plain.size() > 1;
            total += 1;
        }
    }
    // The sweep must be in use: the boxed entries are the ones it rejects.
    size_t boxed = 0;
    for (const CVaPicker::Entry& e : picker().Objects())
        boxed += e.cached && e.worldBoxed;
    EXPECT_GT(boxed, picker().Objects().size() / 2);
    // The tree must be in use: far fewer objects reach the model-space test
    // than are registered.
    EXPECT_LT(tested, total * picker().Objects().size() / 3);
    // The scenes must be dense enough for the comparison to mean something.
    EXPECT_GT(picksWithHits, total / 4);
    EXPECT_GT(picksWithSeveral, total / 20);
}

// The hover pick itself through the caches: the same notifications as
// before when an object moves under a still mouse without the picker
// being told.
TEST_F(Sweep, AnObjectMovedUnderAStillMouseIsSeenAtTheNextPick)
{
    ListeningModel* a = Model("A", 0, 0);
    ListeningModel* b = Model("B", 0, 0, 1);
    ASSERT_TRUE(picker().AddObj(a, 1));
    ASSERT_TRUE(picker().AddObj(b, 1));
    Take();
    const POINT at = Pixel(0.3f, 0.3f);
    EXPECT_TRUE(Pick(at, 1, 0));
    EXPECT_EQ(Take(), picktest::Lines{"enter A p=0 m=0 t=0"});
    a->set_Pos(K3Vector3(5, 5, 0));
    EXPECT_TRUE(Pick(at, 1, 0));
    EXPECT_EQ(Take(), (picktest::Lines{"leave A p=0 m=0", "enter B p=0 m=0 t=0"}));
    a->set_Pos(K3Vector3(0, 0, -0.5f));
    EXPECT_TRUE(Pick(at, 1, 0));
    EXPECT_EQ(Take(), (picktest::Lines{"leave B p=0 m=0", "enter A p=0 m=0 t=0"}));
    // Flattened to nothing: singular, never met.
    a->set_Scale(K3Vector3(0, 1, 1));
    EXPECT_TRUE(Pick(at, 1, 0));
    EXPECT_EQ(Take(), (picktest::Lines{"leave A p=0 m=0", "enter B p=0 m=0 t=0"}));
}
// Registration alone, with nothing moved anywhere, changes what the tree
// holds: a removed object is no longer met, one registered again is met
// again, and the order of the hits follows the new registration order.
TEST_F(Sweep, RemovingAndRegisteringAgainWithNothingMovedChangesTheHits)
{
    ListeningModel* a = Model("A", 0, 0, 0);
    ListeningModel* b = Model("B", 0, 0, 1);
    ListeningModel* c = Model("C", 0, 0, 2);
    for (ListeningModel* m : {a, b, c})
    {
        m->update();
        ASSERT_TRUE(picker().AddObj(m, 2));
    }
    D3DXVECTOR3 origin, direction;
    const POINT at = Pixel(0.5f, 0.5f);
    ASSERT_TRUE(picker().MakeRay(float(at.x - kWidth / 2) / (kWidth / 2), float(kHeight / 2 - at.y) / (kHeight / 2),
                                 origin, direction));
    auto order = [&]
    {
        std::string out;
        for (const PickHit& h : Hits(false, origin, direction))
            out += static_cast<ListeningModel*>(h.pObject)->who;
        return out;
    };
    // The nearest at the front, the others after it in registration order.
    EXPECT_EQ(order(), "ABC");
    const uint64_t generation = LM3D_Movable::ChangeGeneration();
    ASSERT_TRUE(picker().RemoveObj(b));
    EXPECT_EQ(order(), "AC");
    // Registered again, B comes after C.
    ASSERT_TRUE(picker().AddObj(b, 2));
    EXPECT_EQ(order(), "ACB");
    // B takes A's place when A goes: ahead of C again.
    ASSERT_TRUE(picker().RemoveObj(a));
    EXPECT_EQ(order(), "BC");
    EXPECT_EQ(LM3D_Movable::ChangeGeneration(), generation);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(order(), "BC");
    EXPECT_EQ(picker().LastRefreshed(), 0u);
}
} // namespace
