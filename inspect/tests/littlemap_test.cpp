// The little map: where its transforms put world points with the defaults,
// after a world size and centre and after the item moves and resizes; its
// markers; the one interface it offers; and the sizes it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "LittleMap/littlemap.h"
#include "scriptobject.h"

namespace
{
class LittleMaps : public testing::Test
{
protected:
    void SetUp() override { map = script::VREFT<LittleMap>(new LittleMap()); }
    // The screen point (x, y) of a world position.
    void ExpectScreen(const D3DXVECTOR3& world, float x, float y)
    {
        const D3DXVECTOR3 s = map->WorldToScreen(world);
        EXPECT_NEAR(s.x, x, 1e-3f) << world.x << "," << world.y << "," << world.z;
        EXPECT_NEAR(s.z, y, 1e-3f) << world.x << "," << world.y << "," << world.z;
    }
    script::CFUNRESULT Call(const char* name, const script::ARGS& args)
    {
        return map->script_callfunc(script::idOf(name), args, nullptr);
    }

    script::VREFT<LittleMap> map;
};
} // namespace

TEST_F(LittleMaps, TheDefaultsShowThreeHundredAroundTheOriginOnTwoHundred)
{
    ExpectScreen(D3DXVECTOR3(150, 0, 150), 200, 0);
    ExpectScreen(D3DXVECTOR3(-150, 0, -150), 0, 200);
    ExpectScreen(D3DXVECTOR3(0, 99, 0), 100, 100);
}

TEST_F(LittleMaps, AWorldSizeAndCentreMoveThePointsWithThem)
{
    script::ARGS args;
    args.add(100.0);
    args.add(50.0);
    EXPECT_EQ(Call("WorldSize", args).state(), script::CFUNRESULT::OK);
    map->IMap_SetWorldCenter(10, 0, 10);
    // The top right corner: half the world size from the centre.
    ExpectScreen(D3DXVECTOR3(60, 5, 35), 200, 0);
    ExpectScreen(D3DXVECTOR3(10, 0, 10), 100, 100);

    // The item's place and size move and stretch the screen side.
    map->setPos(20, 30);
    map->setSize(100, 50);
    ExpectScreen(D3DXVECTOR3(10, 0, 10), 70, 55);
    ExpectScreen(D3DXVECTOR3(60, 5, 35), 120, 30);
}

TEST_F(LittleMaps, SizesOfNothingOrBelowAndAShortWorldSizeCallChangeNothing)
{
    const D3DXMATRIX before = map->get_WorldTransform();
    for (auto [sx, sz] : {std::pair{0.0f, 10.0f}, std::pair{10.0f, 0.0f}, std::pair{-5.0f, 10.0f},
                          std::pair{NAN, 10.0f}, std::pair{10.0f, INFINITY}})
    {
        map->IMap_SetWorldSize(sx, sz);
        EXPECT_EQ(std::memcmp(&map->get_WorldTransform(), &before, sizeof before), 0) << sx << " " << sz;
    }
    EXPECT_EQ(map->get_WorldSize().x, 300);
    script::ARGS one;
    one.add(10.0);
    EXPECT_EQ(Call("WorldSize", one).state(), script::CFUNRESULT::ERR);
    EXPECT_EQ(Call("WorldSize", script::ARGS()).state(), script::CFUNRESULT::ERR);
    EXPECT_EQ(std::memcmp(&map->get_WorldTransform(), &before, sizeof before), 0);
    ExpectScreen(D3DXVECTOR3(150, 0, 150), 200, 0);
}

TEST_F(LittleMaps, MarkersTakePaletteColoursAndTheLastFillsADeletedOnesPlace)
{
    MapItem* a = map->IMap_CreateMapItem();
    MapItem* b = map->IMap_CreateMapItem();
    MapItem* c = map->IMap_CreateMapItem();
    ASSERT_TRUE(a && b && c);
    const std::set<uint32_t> palette(std::begin(LittleMap::kPalette), std::end(LittleMap::kPalette));
    for (MapItem* m : {a, b, c})
    {
        EXPECT_TRUE(palette.count(m->color)) << std::hex << m->color;
        EXPECT_EQ(m->label[0], 0);
        EXPECT_EQ(m->label[63], 0);
        EXPECT_EQ(m->pos.x, 0);
    }
    std::strcpy(a->label, "17");
    map->IMap_DeleteMapItem(a);
    ASSERT_EQ(map->get_Markers().size(), 2u);
    EXPECT_EQ(map->get_Markers()[0], c);
    EXPECT_EQ(map->get_Markers()[1], b);
    MapItem stranger;
    map->IMap_DeleteMapItem(&stranger);
    map->IMap_DeleteMapItem(nullptr);
    EXPECT_EQ(map->get_Markers().size(), 2u);
    // The two left are freed with the map (the sanitizer build sees a leak).
}

TEST_F(LittleMaps, OnlyTheMarkerInterfaceIsOffered)
{
    void* out = nullptr;
    EXPECT_EQ(map->QueryInterface2(ILittleMap::kInterfaceId, &out), 1);
    EXPECT_EQ(out, static_cast<ILittleMap*>(map.get()));
    ILittleMap* via = static_cast<ILittleMap*>(out);
    MapItem* m = via->IMap_CreateMapItem();
    EXPECT_EQ(map->get_Markers().size(), 1u);
    via->IMap_DeleteMapItem(m);
    EXPECT_TRUE(map->get_Markers().empty());

    for (uint64_t id : {uint64_t(0), uint64_t(0x5FB45992u), uint64_t(0x9DFF1910ull << 32), ~uint64_t(0)})
    {
        void* none = &out;
        EXPECT_EQ(map->QueryInterface2(id, &none), 0) << std::hex << id;
        EXPECT_EQ(none, &out);
    }
    EXPECT_STREQ(map->getClassName(), "LittleMap");
    EXPECT_EQ(map->QueryInterface("LittleMap").get(), map.get());
}
