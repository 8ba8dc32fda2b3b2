#pragma once
// The big map's test page: an item "page" holding the big map "BigMap"
// with its 512 x 512 image "_bigMap", the arrow "_roleArrow" (10 x 6) with
// its picture "_arrow", the target mark "FlickerSM" (6 x 6), and the page
// functions "SetSrc" and "SetRolePos" recording their calls in the map's
// variables "srcs" and "walks" ("SetRolePos" answers the variable "accept").
#include <string>

#include "gamelib/smallmap/cbigmap.h"
#include "mapsworld.h"

namespace mapsworld
{
class BigMapTest : public MapsTree
{
protected:
    void SetUp() override
    {
        MapsTree::SetUp();
        page = item(windowA.get(), "page", 300, 300);
        page->lml(R"(
            var srcs = ""; var walks = ""; var accept = 1;
            var big = new CBigMap {
                name = "BigMap";
                var _bigMap = new Images { size(512, 512); };
                var _roleArrow = new Images { size(10, 6); var _arrow = new Images { size(4, 4); }; };
                new Images { name = "FlickerSM"; size(6, 6); visible = 0; };
                void SetSrc(p, w, h) { srcs = srcs + p + ":" + w + "x" + h + ";"; }
                void SetRolePos(x, z) { walks = walks + x + "," + z + ";"; return accept; }
            };
        )");
        VREF v = page->getVar("big");
        map = dynamic_cast<CBigMap*>(v.get());
        ASSERT_NE(map, nullptr);
        arrowItem = dynamic_cast<Item*>(map->getVar("_roleArrow").get());
        arrowPicture = dynamic_cast<Item*>(arrowItem->getVar("_arrow").get());
        image = dynamic_cast<Item*>(map->getVar("_bigMap").get());
        ASSERT_TRUE(arrowItem && arrowPicture && image);
        EXPECT_EQ(image->getWidth(), 512);
        // The creation hooks run at the first update.
        map->OnCreated();
    }
    script::CFUNRESULT run(const char* method, const script::ARGS& args = script::ARGS())
    {
        return call(map, method, args);
    }
    void area(long id) { ASSERT_FALSE(run("SetCurArea", script::ARGS(id)).isError()); }
    std::string srcs() { return text(map, "srcs"); }

    Item* page = nullptr;
    CBigMap* map = nullptr;
    Item* arrowItem = nullptr;
    Item* arrowPicture = nullptr;
    Item* image = nullptr;
};

inline script::ARGS bindArgs()
{
    script::ARGS a(mapsworld::kServerDb);
    a.add("role_pos_rote");
    a.add(0L);
    a.add(1L);
    return a;
}

} // namespace mapsworld
