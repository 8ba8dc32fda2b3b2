/*
 * Gives simple-object tests a private set of databases and recording test doubles for the parts an
 * object looks up around it. dataFolder comes first: it copies the fixtures, points the database
 * layer at them and declares the row keys that row then relies on. Objects reach TestPhysics and
 * TestPose through QueryInterface2, TestScene by name and TestGround by a script call. The doubles
 * keep what was set in public fields, so a test can drive an object, for instance with send, and
 * then read those fields, or change them beforehand to steer what the object sees.
 */
#pragma once
// The simple object tests' world: a folder of the program's own whose
// "Data" folder holds copies of the fixture databases (tests/fixtures/
// objexnpcdef.sql, objexserver.sql and objexclinet.sql as npcdef.mdb,
// k_g_server.mdb and k_g_clinet.mdb) read through DocStore; the objects'
// bodies (a CGameBody with a recording physics body "PhyBody", a model pose
// "ModelPose" and a model "Action") whose scripts record what the object runs
// on them; and the players a logic map holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "iobjposemgr.h"
#include "iomsg.h"
#include "lm3dmovable.h"
#include "physbody.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace objexworld
{
// These names serve both as file names in the fixture and data folders and as database names in
// the DocStore calls, so the two must stay equal.
inline constexpr char kNpcDb[] = "npcdef.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kClientDb[] = "k_g_clinet.mdb";

// Safe to call from every suite: the work sits in the initializer of a function-local static, so
// it runs once per process and later calls return at once. A failed setup is not tried again
// either.
inline void dataFolder()
{
    static const bool made = []
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders. The closing slash matters, because the paths below are built by plain string
        // concatenation.
        const std::string root =
            (std::filesystem::temp_directory_path() / ("ksc-objex-" + std::to_string(getpid()))).string() +
            "/";
        const std::string data = root + "Data/";
        // A process that ended early may have left a folder under the same id; copy_file would
        // throw on a file that already exists.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(data);
        for (const char* db : {kNpcDb, kServerDb, kClientDb})
            std::filesystem::copy_file(std::string(KSC_OBJEX_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return false;
        // The path is set before any database is defined, so the definitions below are made with
        // the copies' folder in place and not the fixtures'.
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kNpcDb, kServerDb, kClientDb})
            EXPECT_TRUE(tbdatafixture::defineDatabase(db)) << db;
        // The objects' role rows are the server's: stored, never made here.
        set->SetRowKey(kServerDb, "rolescp", 0, DBUSETYPE_BUF);
        // This table alone is declared NORMAL; the other four use BUF.
        set->SetRowKey(kServerDb, "role_pos_rote", 0, DBUSETYPE_NORMAL);
        set->SetRowKey(kNpcDb, "npcbase", 0, DBUSETYPE_BUF);
        set->SetRowKey(kNpcDb, "npcsimple", 0, DBUSETYPE_BUF);
        // Keyed by column 3, unlike the other tables here, which use column 0.
        set->SetRowKey(kClientDb, "mapareadef", 3, DBUSETYPE_BUF);
        // A static object, so its destructor removes the folder at normal program exit and not
        // when this lambda returns. It holds its own copy of the path because the local string is
        // gone by then.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{root};
        return true;
    }();
    (void)made;
}

// Opens a server-database row by its integer key, for checking what an object stored. dataFolder
// must have run, since it sets the path and the key column.
inline TBDATA::CDBRow row(const char* table, int32_t key)
{
    return TBDATA::CDBRow(kServerDb, table, 0, &key, 0);
}

// The physics body: keeps what the object sets and logs each call in order.
class TestPhysics : public Item
{
public:
    // Part only stores the reference here, so handing out *this before construction has finished
    // does no harm.
    TestPhysics() : m_part(*this) {}
    // Hands out the inner part and not this object, so the pointer is valid only as long as this
    // TestPhysics lives. Other ids, and a null out, go to Item.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id != IID_IPhysics4Game || !out)
            return Item::QueryInterface2(id, out);
        *out = static_cast<IPhysics4Game*>(&m_part);
        return 1;
    }
    // Takes printf-style arguments. A line longer than 159 characters is cut by vsnprintf, not
    // overrun.
    void log(const char* format, ...)
    {
        char line[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        calls.push_back(line);
    }
    // True if a logged line starts with the prefix. "SetG" also matches "SetGbPose 1,2,3", so end
    // the prefix with a space to mean one call: "SetG ". An empty prefix matches as soon as
    // anything is logged.
    bool called(const std::string& prefix) const
    {
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    // Grows until the test clears it; the fields below hold just the latest value of each setting.
    std::vector<std::string> calls;
    D3DXVECTOR3 pos{0, 0, 0};
    D3DXVECTOR3 offset{0, 0, 0};
    D3DXVECTOR3 scale{1, 1, 1};
    D3DXMATRIX pose{};
    float radius = 0;
    float gravity = -9.8f;
    float inverseMass = 0;
    bool sensor = false;
    bool collision = true;

private:
    // The interface lives in a nested class that writes through to the outer fields. Setters with
    // an effect store first and log second; the empty ones leave no trace in calls, so a test
    // can't tell whether they ran.
    class Part : public IPhysics4Game
    {
    public:
        explicit Part(TestPhysics& b) : body(b) {}
        void IPhy_SetStep(const D3DXVECTOR3&) override {}
        void IPhy_SetAngStep(float) override {}
        // %g drops trailing zeros, so (8.5, 2, -3.25) is logged as "SetPos 8.5,2,-3.25". Expected
        // strings must be written that way.
        void IPhy_SetPos(const D3DXVECTOR3& p) override
        {
            body.pos = p;
            body.log("SetPos %g,%g,%g", p.x, p.y, p.z);
        }
        void IPhy_SetDir(float) override {}
        int IPhy_Reserved8() override { return 0; }
        void IPhy_SetVel(const D3DXVECTOR3&) override {}
        void IPhy_SetFallSpeed(float) override {}
        void IPhy_SetG(float g) override
        {
            body.gravity = g;
            body.log("SetG %g", g);
        }
        float IPhy_GetG() override { return body.gravity; }
        void IPhy_SwitchGrCtrl(bool) override {}
        float IPhy_Reserved14() override { return 0; }
        void IPhy_SetNearGndH(float) override {}
        void IPhy_SetRad(float r) override
        {
            body.radius = r;
            body.log("SetRad %g", r);
        }
        float IPhy_GetRad() override { return body.radius; }
        // Leaves the caller's vector as it was; only the pointer comes back.
        D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
        const D3DXVECTOR3* IPhy_GetFallVel() override { return &body.offset; }
        float IPhy_GetModelYaw() override { return 0; }
        float IPhy_GetYawTotal() override { return 0; }
        D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override
        {
            if (out)
                *out = body.pos;
            return out;
        }
        // Forwards, so a switch shows up in the log as "SetCollisionFlag" and under no name of its
        // own.
        void IPhy_SwitchCollision(bool on) override { IPhy_SetCollisionFlag(on); }
        void IPhy_SetIMass(float m) override
        {
            body.inverseMass = m;
            body.log("SetIMass %g", m);
        }
        void IPhy_SetCollisionFlag(bool on) override
        {
            body.collision = on;
            body.log("SetCollisionFlag %d", int(on));
        }
        int IPhy_GetGroupId() override { return 0; }
        void IPhy_SetOffset(const D3DXVECTOR3& o) override
        {
            body.offset = o;
            body.log("SetOffset %g,%g,%g", o.x, o.y, o.z);
        }
        // The fourth row of a D3DX matrix is its translation, so pos follows the pose. The reverse
        // doesn't hold: IPhy_SetPos leaves pose alone. Only the translation is logged; check pose
        // for rotation.
        void IPhy_SetGbPose(const D3DXMATRIX& m) override
        {
            body.pose = m;
            body.pos = D3DXVECTOR3(m._41, m._42, m._43);
            body.log("SetGbPose %g,%g,%g", m._41, m._42, m._43);
        }
        D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
        void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
        const D3DXMATRIX* IPhy_GetCtrPose() override { return &body.pose; }
        D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return IPhy_GetPos(out); }
        void IPhy_Scale(const D3DXVECTOR3& s) override
        {
            body.scale = s;
            body.log("Scale %g,%g,%g", s.x, s.y, s.z);
        }
        void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
        void IPhy_RemoveCbv(uint32_t) override {}
        void IPhy_SetMovFlag(bool on) override
        {
            body.sensor = on;
            body.log("SetMovFlag %d", int(on));
        }

    private:
        TestPhysics& body;
    };
    Part m_part;
};

// The model pose: keeps its scale.
class TestPose : public Item, public IObjPoseMgr
{
public:
    // The cast is needed: with two base classes the IObjPoseMgr part has its own address, and a
    // void pointer can't be adjusted afterwards.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id != IID_IObjPoseMgr || !out)
            return Item::QueryInterface2(id, out);
        *out = static_cast<IObjPoseMgr*>(this);
        return 1;
    }
    uint8_t SetUserFlag(uint8_t) override { return 0; }
    bool IsLocalStale() override { return false; }
    void SetYPR(const D3DXVECTOR3&) override {}
    // Like the other getters with an out pointer here, it returns the pointer without writing to
    // it, so callers see whatever they put there.
    D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) override { return out; }
    bool SetQuat(const D3DXQUATERNION&) override { return false; }
    D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) override { return out; }
    void SetPos(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetPos(D3DXVECTOR3* out) override { return out; }
    void SetScale(const D3DXVECTOR3& s) override
    {
        scale = s;
        // Counts calls, not changes, so a test can tell a scale set to 1 from one never set.
        ++scaled;
    }
    D3DXVECTOR3* GetScale(D3DXVECTOR3* out) override { return out; }
    void SetReservedA(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) override { return out; }
    void SetReservedB(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) override { return out; }
    bool SetLocalMatrix(const D3DXMATRIX&) override { return false; }
    D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) override { return out; }
    void SetWorldMatrix(const D3DXMATRIX&) override {}
    D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) override { return out; }
    void Attach(IObjPoseMgr*, IBeRefObject*, const char*, const D3DXMATRIX&) override {}
    IObjPoseMgr* GetParent(uint32_t, uint32_t) override { return nullptr; }
    int FindBone(const char*) override { return -1; }
    int SetBoneCtrl(int, int, int) override { return 0; }
    int GetBoneCtrl(int) override { return 0; }
    void SetBonePos(int, float, float, float) override {}
    void SetBoneRot(int, float, float, float) override {}
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int, int) override { return out; }
    void ReservedC(uint32_t, uint32_t) override {}
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return false; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
    void ReservedD(uint32_t, uint32_t) override {}
    void ApplyToModel(uint32_t) override {}

    D3DXVECTOR3 scale{1, 1, 1};
    int scaled = 0;
};

// A map scene (it answers as one) for the area scene lookup.
class TestScene : public Item
{
public:
    VREF QueryInterface(const qfx_singlebyte::XString& name) override
    {
        if (name == "MapScene")
            return VREF(this);
        return Item::QueryInterface(name);
    }
};

// The scene physics: "GetHgt"(x, z, cell) writes the ground's height into
// the cell's x; over nothing it fails.
class TestGround : public Item
{
public:
    // Ids are script name hashes, so the call is recognised by comparing with the hash of
    // "GetHgt". The x and z arguments are ignored: the height is the same everywhere.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::ScrivoObject::hascord("GetHgt", -1))
            return Item::script_callfunc(id, args, extra);
        // Counted before the checks, so failed queries are included.
        ++asked;
        // The third argument must be a vector object; with another type the cast gives null and
        // the call fails like missing ground.
        auto* cell = dynamic_cast<script::Vector3Object*>(args[2]);
        if (!cell || !ground)
            return script::CFUN_ERR;
        cell->set(0, height);
        return script::CFUN_OK;
    }
    int asked = 0;
    // Set to false to play the case of no ground below the object.
    bool ground = true;
    float height = 7.0f;
};

// What the object runs on its body: the script records each call.
inline constexpr char kBodyScript[] =
    "var shown = -1;\nvar added = -1;\nvar shows = 0;\nvar adds = 0;\nvar hit = -1;\nvar made = 0;\n"
    "var ran = 0;\n"
    "void Show_Hide(f) { shown = f; shows = shows + 1; }\n"
    "void add_removeMyObj(f) { added = f; adds = adds + 1; }\n"
    "void OnCollision(c) { hit = c; }\n"
    "void OnCreatedModel(m) { made = m; }\n";

// A message to an object, from a peer (no connection) unless given.
template <class T> long send(T* to, const char* name, const std::string& payload, Item* connection = nullptr)
{
    // The message only borrows the payload's bytes, which last for the netFun call. The length
    // comes from the string's size, so zero bytes inside a payload are kept; an empty payload goes
    // out as a null pointer with length 0.
    IOMSG msg;
    msg.data = payload.empty() ? nullptr : payload.data();
    msg.length = int32_t(payload.size());
    msg.connection = connection;
    return to->netFun(script::idOf(name), msg.data, &msg);
}
} // namespace objexworld
