#pragma once
// AIWorldInfo ("AIWorldInfo"): the process's register of the proxies that
// AI takes part in. Every proxy registers itself when it is created; the
// AI then asks for the proxies of a type and area, for the proxy of a
// user id, and for the proxies an NPC sees.
//
// A script makes one; the newest is the process's current one (GetInstance)
// until it is destroyed. Proxies are held by weak references: a destroyed
// proxy's reference turns empty by itself, every query skips it, and the
// next registration drops it. The type index holds positions in the list
// and is rebuilt with it at every registration, so the two always agree.
// Main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "d3dx9math.h"
#include "item.h"
#include "objptr.h"

class CAIProxy;
struct BTreeRunData;

class AIWorldInfo : public Item
{
    LUMO_SCRIPT_CLASS(AIWorldInfo, "AIWorldInfo", Item, Item)

public:
    // The object type that matches every type in GetObjs.
    static constexpr int32_t kAnyType = 10000;

    AIWorldInfo();
    AIWorldInfo(const AIWorldInfo&) = delete;
    AIWorldInfo& operator=(const AIWorldInfo&) = delete;
    ~AIWorldInfo() override;

    // The current registry, or null.
    static AIWorldInfo* GetInstance();

    // Registers a proxy; a live registration with the same user id is
    // replaced in its place. Drops the empty references and rebuilds the
    // type index.
    void AddObj(CAIProxy* proxy);
    // Appends every live proxy of the type (kAnyType: any) and the area (a
    // negative area: any), emptying out first when clearFirst is set; the
    // number of references held, empty ones included.
    int32_t GetObjs(std::vector<CAIProxy*>& out, int32_t type, int32_t area, bool clearFirst);
    // The first live proxy whose user id is id, else null.
    CAIProxy* FindObjById(int32_t id);
    // Fills out with the living proxies of the listed types that an NPC at
    // position, facing facing (radians), sees within range and a field of
    // view of |fieldOfView| radians. A type listed twice is searched twice.
    void GetInvisionObj(const D3DXVECTOR3& position, float facing, float range, float fieldOfView,
                        std::vector<IObjPtrT<CAIProxy>>& out, const std::vector<int32_t>& types);

    // The vision test on its own: whether an object at target is within
    // range (inclusive, in three dimensions) and strictly within half the
    // field of view of the facing.
    static bool InVision(const D3DXVECTOR3& position, float facing, float range, float fieldOfView,
                         const D3DXVECTOR3& target);

    // The registered proxies in registration order, and for each object
    // type the positions of its proxies in that list.
    std::vector<IObjPtrT<CAIProxy>> objs;
    std::map<int32_t, std::vector<int32_t>> typeIndex;

private:
    // The context record of each entry of objs, taken at registration: the
    // vision query then reads each proxy's facts without going through the
    // proxy object itself. A proxy's record lives at least as long as the
    // proxy, so an entry whose reference is live has a live record.
    std::vector<BTreeRunData*> m_contexts;
};
