// The scene physics file (scephyloader.h).
#include "scephyloader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "item.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "phymgr.h"
#include "phyworld/phyalloc.h"
#include "scriptquery.h"
#include "system.h"

namespace
{
const char kLoad[] = "ScePhyLoader::LoadPhyFile";

constexpr size_t kNameBytes = 64;
constexpr size_t kReservedBytes = 64;
constexpr size_t kPoseBytes = 48;
constexpr size_t kVertexBytes = 12;
constexpr size_t kTriangleBytes = 12;
// name, id, vertex and triangle counts
constexpr size_t kStaticHead = kNameBytes + 12;
// name, id, reserved, pose, vertex and triangle counts
constexpr size_t kKinematicHead = kNameBytes + 4 + kReservedBytes + kPoseBytes + 8;
// name, id, pose, shape kind; a box adds its size
constexpr size_t kBoxHead = kNameBytes + 4 + kPoseBytes + 4;
// In bytes, the heads come to 76 (static), 188 (kinematic) and 120 (box, 132 with its size). These
// and the per-vertex and per-triangle sizes are multiples of 4, so fields stay 4-byte aligned
// relative to the start of the buffer.
constexpr size_t kBoxSize = 12;

int32_t readInt(const uint8_t* p)
{
    // Copying the bytes works at any address, aligned or not. They are taken in the host's own
    // order, so this matches the file on a little-endian host only.
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float readFloat(const uint8_t* p)
{
    float v;
    // Any bit pattern comes through, NaN and infinity included; finiteFloats is what keeps such
    // values from reaching an actor.
    std::memcpy(&v, p, 4);
    return v;
}

// The record's name as a text, whatever its 64 bytes hold.
std::string readName(const uint8_t* p)
{
    // A name that fills the field has no terminator, so the search stops at 64 bytes and the whole
    // field becomes the name. Without that limit the read would run on into the id and the counts.
    const void* zero = std::memchr(p, 0, kNameBytes);
    return std::string(reinterpret_cast<const char*>(p),
                       zero ? static_cast<const uint8_t*>(zero) - p : kNameBytes);
}

bool finiteFloats(const uint8_t* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(readFloat(p + i * 4)))
            return false;
    return true;
}

bool indicesBelow(const uint8_t* p, size_t count, int32_t vertexCount)
{
    for (size_t i = 0; i < count; ++i)
    {
        const int32_t index = readInt(p + i * 4);
        // With no vertices every index fails, while a record with no triangles passes, having
        // nothing to check.
        if (index < 0 || index >= vertexCount)
            return false;
    }
    return true;
}

// The stored rotation is column by column: r0..r8 become the rows
// (r0, r3, r6), (r1, r4, r7), (r2, r5, r8); the translation follows.
D3DXMATRIX readPose(const uint8_t* p)
{
    float f[12];
    for (int i = 0; i < 12; ++i)
        f[i] = readFloat(p + i * 4);
    // This transposes the stored rotation. A file holding 0,1,0, -1,0,0, 0,0,1 gives the rows
    // (0,-1,0), (1,0,0), (0,0,1), and the translation lands in the fourth row, where the
    // row-vector convention expects it.
    return D3DXMATRIX(f[0], f[3], f[6], 0, f[1], f[4], f[7], 0, f[2], f[5], f[8], 0, f[9], f[10], f[11], 1);
}

void traceSkipped(const char* section, int32_t index, const std::string& name, int32_t id, const char* why)
{
    ixprobe::getInstance()->trace("【Phys】Skipped %s record(%i) Name(%s) Id(%i): %s\n", section, index,
                                  name.c_str(), id, why);
}

// The byte size of a mesh record, or 0 when its counts are negative or its
// bytes do not fit in left.
size_t meshRecordBytes(size_t head, int32_t vertexCount, int32_t triangleCount, size_t left)
{
    if (vertexCount < 0 || triangleCount < 0)
        return 0;
    // The sum is made in 64 bits because two counts near 2^31 at 12 bytes each come to about 5 *
    // 10^10, which would wrap in 32 bits and could then appear to fit.
    const uint64_t bytes =
        head + uint64_t(vertexCount) * kVertexBytes + uint64_t(triangleCount) * kTriangleBytes;
    // Since head is never 0, no record that fits can have size 0, which leaves 0 free to mean
    // failure.
    return bytes <= left ? static_cast<size_t>(bytes) : 0;
}
} // namespace

ScePhyLoader::~ScePhyLoader()
{
    // Only the copy of the file is freed. The references held in items are not released here, so
    // someone has to take that list over before the loader goes.
    freeBuffer();
}

void ScePhyLoader::freeBuffer()
{
    // LoadPhyFile relies on m_buffer being null after this call, because that pointer alone tells
    // it whether the new file was read.
    PhyDeleteArray(m_buffer, kLoad);
}

bool ScePhyLoader::LoadPhyFile(const char* path, const D3DXVECTOR3* offset)
{
    // movers holds plain pointers, so emptying it releases nothing. items, whose entries each
    // carry a reference, is left as it is.
    movers.clear();
    manager = GetPhyMgr();
    freeBuffer();
    m_truncated = false;
    const char* name = path ? path : "";
    size_t size = 0;
    {
        File file(name, "rb", 300000);
        const char* data = file.getFileBuf();
        const int bytes = file.size();
        if (data && bytes > 0)
        {
            m_buffer = PhyNewArray<uint8_t>(size_t(bytes), kLoad);
            if (m_buffer)
            {
                // The bytes are copied because the File ends with this block, while the sections
                // are parsed after it.
                std::memcpy(m_buffer, data, size_t(bytes));
                size = size_t(bytes);
            }
        }
    }
    if (!m_buffer)
    {
        System::Alert("【Phys】场景物理文件不存在：%s", name);
        return false;
    }
    const uint8_t* end = m_buffer + size;
    // The header is not read.
    const uint8_t* p = m_buffer + std::min<size_t>(8, size);
    p += LoadStatic(offset, p, end);
    // After a truncated section p stands at a record that did not fit, and its first bytes would
    // be taken for the next section's count. Each later section is therefore read only while the
    // flag is clear.
    if (!m_truncated)
        p += LoadKinematic(p, end);
    if (!m_truncated)
        p += LoadDynamic(p, end);
    if (!m_truncated)
        LoadTrigger(p, end);
    // A truncated file also counts as loaded: what was made before the break is kept.
    return true;
}

PhyProxy* ScePhyLoader::attachProxy(PhyActor* actor, int32_t id)
{
    PhyProxy* proxy = PHY_NEW(kLoad) PhyProxy();
    if (!proxy)
        return nullptr;
    proxy->id = id;
    proxy->actor = actor;
    // The loader keeps no pointer to the proxy, so from here on the actor's user data is the way
    // to reach it. Its owner is filled in later by configure, once an object exists.
    actor->setUserData(reinterpret_cast<uintptr_t>(proxy));
    return proxy;
}

Item* ScePhyLoader::makeItem(bool mover)
{
    // Without a parent or a class name the actors and their proxies are still created; only the
    // script objects are left out.
    if (!itemParent || className.empty())
        return nullptr;
    // Made as a child of the parent, which the runtime takes from the context.
    Item* item = itemParent->__NEW(__FILE__, __LINE__, className.c_str(), itemParent, true);
    if (!item)
        return nullptr;
    // The list's own reference: whoever takes the list over releases one of
    // every object in it, whatever section made it.
    item->AddRef();
    items.push_back(item);
    // No second reference is taken for movers. Its entries stay valid only as long as the
    // reference counted for items is held.
    if (mover)
        movers.push_back(item);
    return item;
}

void ScePhyLoader::configure(Item* item, PhyProxy* proxy, const char* moveControl, const char* poseUpdate)
{
    // The method ids are looked up by name on the first call and kept for all later objects.
    static const int kSetPhyProxy = System::hascord("SetPhyProxy", -1);
    static const int kMovControlType = System::hascord("MovControlType", -1);
    static const int kPoseUpdateFlag = System::hascord("PoseUpdateFlag", -1);
    static const int kHasEntity = System::hascord("hasentity", -1);
    // The owner answers "QueryInterface" for the id 0 with a handle of its
    // proxy-owner part.
    proxy->owner = static_cast<IPhyProxyOwner*>(ScriptQueryInterface(item, 0));
    // The proxy already has its id, actor and owner when the script receives the handle, so code
    // reached from SetPhyProxy finds the record complete.
    item->fun(kSetPhyProxy, script::ARGS(static_cast<long>(proxy->handle())));
    // Static records pass null here and so leave the movement type of their object untouched.
    if (moveControl)
        item->fun(kMovControlType, script::ARGS(moveControl));
    item->fun(kPoseUpdateFlag, script::ARGS(poseUpdate));
    item->fun(kHasEntity, script::ARGS(0L));
}

namespace
{
// One mesh record as the file holds it; refusal names what is wrong with
// its values, null when nothing is.
struct MeshRecord
{
    std::string name;
    int32_t id = -1;
    const uint8_t* pose = nullptr;
    // The pointers refer to the loader's buffer and hold no copy. vertices and indices stay null
    // until the size of the record has been checked.
    const uint8_t* vertices = nullptr;
    const uint8_t* indices = nullptr;
    int32_t vertexCount = 0, triangleCount = 0;
    // Together with the returned size this gives four outcomes: size 0 without a refusal means the
    // head itself did not fit, size 0 with one means bad counts, a size with a refusal means a
    // record to step over, and a size alone means a usable one.
    const char* refusal = nullptr;
};

// The record's bytes, 0 when it does not fit what is left. Negative counts
// and counts beyond the file leave the next record's place unknown: they do
// not fit either, and say so in refusal.
size_t readMeshRecord(const uint8_t* p, size_t left, bool withPose, MeshRecord& r)
{
    const size_t head = withPose ? kKinematicHead : kStaticHead;
    if (left < head)
        return 0;
    r.name = readName(p);
    r.id = readInt(p + kNameBytes);
    // The counts start at byte 68 of a static record. In a kinematic one the pose starts at byte
    // 132 and the counts at 180.
    const uint8_t* counts = p + kNameBytes + 4;
    if (withPose)
    {
        r.pose = counts + kReservedBytes;
        counts = r.pose + kPoseBytes;
    }
    r.vertexCount = readInt(counts);
    r.triangleCount = readInt(counts + 4);
    const size_t bytes = meshRecordBytes(head, r.vertexCount, r.triangleCount, left);
    if (!bytes)
    {
        r.refusal = "counts do not fit the file";
        return 0;
    }
    // For a static record with 3 vertices and 1 triangle the vertices start at byte 76, the
    // indices at 112, and the next record at 124.
    r.vertices = p + head;
    r.indices = r.vertices + size_t(r.vertexCount) * kVertexBytes;
    // These scans read the whole arrays, so they must come after the size check. A refusal still
    // returns the full size, which lets the section go on with the next record.
    if (r.pose && !finiteFloats(r.pose, 12))
        r.refusal = "a pose value is not finite";
    else if (!finiteFloats(r.vertices, size_t(r.vertexCount) * 3))
        r.refusal = "a vertex is not finite";
    else if (!indicesBelow(r.indices, size_t(r.triangleCount) * 3, r.vertexCount))
        r.refusal = "an index is outside the vertices";
    return bytes;
}
} // namespace

template <class ReadRecord>
int32_t ScePhyLoader::readSection(const uint8_t* p, const uint8_t* end, int32_t& count, ReadRecord readRecord)
{
    const uint8_t* const start = p;
    // Too few bytes for a count word: the rest is reported as consumed and count keeps its earlier
    // value.
    if (end - p < 4)
    {
        m_truncated = true;
        return static_cast<int32_t>(end - p);
    }
    count = readInt(p);
    p += 4;
    // A negative count reads nothing. A huge one cannot run away, since each step uses up at least
    // a record head and the loop ends when the file does. count is the number the file declares,
    // not the number of actors made.
    for (int32_t i = 0; i < count; ++i)
    {
        const size_t used = readRecord(i, p, size_t(end - p));
        // What follows a record that does not fit cannot be found.
        if (!used)
        {
            m_truncated = true;
            break;
        }
        p += used;
    }
    // The record that did not fit is not included in the result.
    return static_cast<int32_t>(p - start);
}

int32_t ScePhyLoader::LoadStatic(const D3DXVECTOR3* offset, const uint8_t* p, const uint8_t* end)
{
    ixprobe* probe = ixprobe::getInstance();
    if (end - p >= 4)
        probe->trace("【Phys】LoadStatic Begin(%i)\n", readInt(p));
    const D3DXVECTOR3 at = offset ? *offset : D3DXVECTOR3(0, 0, 0);
    const int32_t used =
        readSection(p, end, staticCount,
                    [&](int32_t i, const uint8_t* record, size_t left) -> size_t
                    {
                        MeshRecord r;
                        const size_t bytes = readMeshRecord(record, left, false, r);
                        // Below this size no head was read, and the name and id would only be the
                        // defaults.
                        if (left >= kStaticHead)
                            probe->trace("【Phys】LoadStatic     Name(%s) Id(%i)\n", r.name.c_str(), r.id);
                        // The refusal is tested before the size because bad counts give both a
                        // refusal and size 0, and they should be traced too.
                        if (r.refusal)
                            traceSkipped("LoadStatic", i, r.name, r.id, r.refusal);
                        else if (bytes)
                            makeStatic(r.vertices, r.vertexCount, r.indices, r.triangleCount, r.id, at);
                        return bytes;
                    });
    probe->trace("【Phys】LoadStatic End\n");
    return used;
}

void ScePhyLoader::makeStatic(const uint8_t* vertices, int32_t vertexCount, const uint8_t* indices,
                              int32_t triangleCount, int32_t id, const D3DXVECTOR3& at)
{
    if (!manager)
        return;
    // The arrays are passed straight from the file buffer, with the counts and indices already
    // checked by readMeshRecord.
    PhyActor* actor =
        manager->createMeshActor(uint32_t(vertexCount), reinterpret_cast<const float*>(vertices),
                                 uint32_t(triangleCount), indices, false);
    if (!actor)
        return;
    actor->setGroup(2);
    actor->setPosition(at);
    // The id selects the groups: 150 gets collision group 1, 1000 gets 0, and 250 keeps its own
    // number. Id 1 moves from group 2 to group 1, the one groundHeight looks at. Group 7 lies
    // outside groups 1 and 2, which castRay searches by default.
    if (id == 10000)
        actor->setGroup(7); // camera limits
    else if (id >= 100 && id <= 199)
        actor->setCollisionGroup(1);
    else if (id == 1)
    {
        actor->setCollisionGroup(0);
        actor->setGroup(1); // the ground
    }
    else if (id == 1000)
        actor->setCollisionGroup(0);
    else
        actor->setCollisionGroup(static_cast<uint32_t>(id));
    // An id of -1 marks plain geometry: the actor stays in the scene without a proxy or a script
    // object.
    if (id == -1)
        return;
    if (PhyProxy* proxy = attachProxy(actor, id))
        if (Item* item = makeItem(false))
            configure(item, proxy, nullptr, "3");
}

int32_t ScePhyLoader::LoadKinematic(const uint8_t* p, const uint8_t* end)
{
    return readSection(p, end, kinematicCount,
                       [&](int32_t i, const uint8_t* record, size_t left) -> size_t
                       {
                           MeshRecord r;
                           const size_t bytes = readMeshRecord(record, left, true, r);
                           if (r.refusal)
                               traceSkipped("LoadKinematic", i, r.name, r.id, r.refusal);
                           else if (bytes && manager)
                           {
                               PhyActor* actor = manager->createBodyMeshActor(
                                   uint32_t(r.vertexCount), reinterpret_cast<const float*>(r.vertices),
                                   uint32_t(r.triangleCount), r.indices, false);
                               if (actor)
                               {
                                   actor->raiseFlags(0x80);
                                   // The pose is used as stored; the offset given to LoadPhyFile
                                   // applies to static records only.
                                   actor->setPose(readPose(r.pose));
                                   actor->setGroup(4);
                                   if (r.id != -1)
                                       if (PhyProxy* proxy = attachProxy(actor, r.id))
                                           if (Item* item = makeItem(true))
                                               configure(item, proxy, "2", "3");
                               }
                           }
                           return bytes;
                       });
}

namespace
{
// One dynamic or trigger record: its bytes, and whether it holds a box
// whose values may be used.
struct BoxRecord
{
    size_t bytes = 0;
    bool box = false;
    // pose and size are filled in for every box, even one with values that are not finite, so this
    // flag has to be checked before they are used.
    bool usable = false;
    std::string name;
    int32_t id = -1;
    D3DXMATRIX pose;
    D3DXVECTOR3 size{0, 0, 0};
};

// False when the record does not fit what is left.
bool readBoxRecord(const uint8_t* p, size_t left, BoxRecord& r)
{
    if (left < kBoxHead)
        return false;
    r.name = readName(p);
    r.id = readInt(p + kNameBytes);
    const uint8_t* pose = p + kNameBytes + 4;
    r.box = readInt(pose + kPoseBytes) == 0;
    // Any other shape kind is taken to end after the kind word, at 120 bytes, and a box at 132. A
    // different length would misplace every record after it.
    r.bytes = kBoxHead + (r.box ? kBoxSize : 0);
    if (left < r.bytes)
        return false;
    if (!r.box)
        return true;
    const uint8_t* size = pose + kPoseBytes + 4;
    r.usable = finiteFloats(pose, 12) && finiteFloats(size, 3);
    r.pose = readPose(pose);
    r.size = D3DXVECTOR3(readFloat(size), readFloat(size + 4), readFloat(size + 8));
    return true;
}
} // namespace

int32_t ScePhyLoader::loadBoxes(const uint8_t* p, const uint8_t* end, bool triggers)
{
    const char* section = triggers ? "LoadTrigger" : "LoadDynamic";
    return readSection(p, end, triggers ? triggerCount : dynamicCount,
                       [&](int32_t i, const uint8_t* record, size_t left) -> size_t
                       {
                           BoxRecord r;
                           if (!readBoxRecord(record, left, r))
                               return 0;
                           // Other shapes are stepped over without a trace, and no actor is made
                           // for them.
                           if (!r.box)
                               return r.bytes;
                           if (!r.usable)
                               traceSkipped(section, i, r.name, r.id, "a pose or size value is not finite");
                           else if (manager)
                               makeBox(r.size, r.pose, r.id, triggers);
                           return r.bytes;
                       });
}

void ScePhyLoader::makeBox(const D3DXVECTOR3& size, const D3DXMATRIX& pose, int32_t id, bool trigger)
{
    // A size of (2, 4, 6) gives half extents (1, 2, 3). The shape is raised by 2, so it reaches
    // from y = 0 to y = 4 above the actor's origin.
    const D3DXVECTOR3 half = size * 0.5f;
    // The box stands on the actor's origin.
    PhyActor* actor = trigger ? manager->createTriggerBox(half.x, half.y, half.z, 0, 0, 0, 0, half.y, 0)
                              : manager->createBoxActor(half.x, half.y, half.z, 0, 0, 0, 0, half.y, 0);
    if (!actor)
        return;
    actor->setGroup(trigger ? 6 : 5);
    actor->setPose(pose);
    if (id == -1)
        return;
    // The object of a dynamic box goes into items only, while that of a trigger is listed in
    // movers as well.
    if (!trigger)
    {
        // A dynamic box's object is made first and never configured.
        makeItem(false);
        attachProxy(actor, id);
    }
    else if (PhyProxy* proxy = attachProxy(actor, id))
        if (Item* item = makeItem(true))
            configure(item, proxy, "2", "1");
}

int32_t ScePhyLoader::LoadDynamic(const uint8_t* p, const uint8_t* end)
{
    return loadBoxes(p, end, false);
}

int32_t ScePhyLoader::LoadTrigger(const uint8_t* p, const uint8_t* end)
{
    // This is the last section, so LoadPhyFile has no use for the byte count returned here.
    return loadBoxes(p, end, true);
}
