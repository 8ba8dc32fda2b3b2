// Arbitrary bytes as a scene physics file: loaded into the physics
// manager's scene through the runtime's file system, and read section by
// section by a manager without a scene; then a ray, a sphere and a sweep
// over whatever was made, and everything released again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ixmalloc.h"
#include "lumofile.h"
#include "phymgr.h"
#include "phyworld/scephyloader.h"
#include "winmsgbox.h"

namespace
{
// A failed check names its line, so the kept input says what broke.
void checkAt(bool condition, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

struct Setup
{
    Setup()
    {
        // A file without bytes shows a box; it says OK at once.
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
    }
};

// Queries over what was made; they answer, whatever the geometry.
void query(PhyMgr& mgr)
{
    PhyRaycastHit hit{};
    if (mgr.rayNearest(D3DXVECTOR3(0.5f, 1000, 0.5f), D3DXVECTOR3(0, -1, 0), hit, true))
        check(hit.shape != nullptr && hit.distance >= 0 && hit.distance <= 10000);
    std::vector<PhyShapeContacts> contacts;
    mgr.sphereContacts(D3DXVECTOR3(0, 0, 0), 2, contacts, true);
    for (const PhyShapeContacts& c : contacts)
        check(c.shape != nullptr && !c.contacts.empty());
    std::vector<sCollision> swept;
    mgr.sweepSphere(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(1, -50, 2), 0.5f, nullptr, swept, {});
}

void run(const uint8_t* data, size_t size)
{
    PhyMgr& mgr = *GetPhyMgr();
    PhyScene* scene = mgr.getScene();
    check(scene && scene->getActorCount() == 0);

    // Through the file system into the scene.
    {
        File file;
        file.createFileByPointBuf("fuzz.phy", data, static_cast<int>(size));
        // The file system may hand out nothing for bytes it cannot open (a
        // protected file's mark over data that does not decode).
        bool readable = false;
        {
            File reader("fuzz.phy", "rb", 300000);
            readable = reader.getFileBuf() && reader.size() > 0;
        }
        ScePhyLoader loader;
        const bool loaded = loader.LoadPhyFile("fuzz.phy", nullptr);
        check(loaded == readable);
        check(loader.items.empty()); // no class to make objects of
        query(mgr);
        ReleaseActorsOf(scene);
        File::removeFromeMem("fuzz.phy");
    }

    // Section by section without a scene: every record is read, nothing made.
    {
        std::vector<uint8_t> copy(data, data + size);
        PhyMgr bare(false);
        ScePhyLoader loader;
        loader.manager = &bare;
        const uint8_t* p = copy.data() + std::min<size_t>(8, size);
        const uint8_t* end = copy.data() + size;
        const int32_t used = loader.LoadStatic(nullptr, p, end);
        check(used >= 0 && p + used <= end);
        p += used;
        p += loader.LoadKinematic(p, end);
        check(p <= end);
        p += loader.LoadDynamic(p, end);
        check(p <= end);
        p += loader.LoadTrigger(p, end);
        check(p <= end);
        check(scene->getActorCount() == 0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first load makes what the file system keeps for the process.
    static const bool ready = []
    {
        static Setup setup;
        const uint8_t empty[24] = {};
        run(empty, sizeof(empty));
        return true;
    }();
    (void)ready;
    // Everything made for the input goes again.
    const size_t blocks = ixmalloc::getInstance()->liveBlocks();
    run(data, size);
    check(ixmalloc::getInstance()->liveBlocks() == blocks);
    return 0;
}
