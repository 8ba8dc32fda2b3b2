#pragma once
// The test physics body of the position manager's tests ("PosTestBody"):
// an item that answers the physics-body and weak-reference ids, keeps a
// position, a yaw and a gravity, and records the calls that move it. Its
// steps add up into `moved`; its angle steps turn it at once. Deleting the
// item empties every weak reference to it, as the real body does. Also a
// character item ("PosTestChar") whose message sender records what it is
// asked to send, with a switch for the peer path.
#include <functional>
#include <string>
#include <vector>

#include "item.h"
#include "msgsendinterface.h"
#include "objptr.h"
#include "physbody.h"
#include "scrivomembers.h"

namespace postest
{
class PosTestBody : public Item
{
    LUMO_SCRIPT_CLASS(PosTestBody, "PosTestBody", Item, Item)
    SCRIVO_MEMBER_TABLE(PosTestBody, Item)

public:
    PosTestBody() : m_part(*this) {}
    int QueryInterface2(uint64_t id, void** out) override;
    bool OnDelete() override;

    IPhysics4Game* Physics() { return &m_part; }

    // "SetStep x,y,z", "SetAngStep a", "SetDir a", "SetG g", "SetVSpeed v",
    // "SetPos x,y,z", in order.
    std::vector<std::string> calls;
    D3DXVECTOR3 pos{0, 0, 0};
    D3DXVECTOR3 moved{0, 0, 0};
    float yaw = 0;
    float gravity = -9.8f;
    float vspeed = 0;
    int steps = 0;
    // Told the new position after every step or placement (a drawn model
    // follows its body this way).
    std::function<void(const D3DXVECTOR3&)> onMoved;

    void log(const char* format, ...);

private:
    class Part : public IPhysics4Game
    {
    public:
        explicit Part(PosTestBody& b) : body(b) {}
        void IPhy_SetStep(const D3DXVECTOR3& s) override;
        void IPhy_SetAngStep(float d) override;
        void IPhy_SetPos(const D3DXVECTOR3& p) override;
        void IPhy_SetDir(float a) override;
        int IPhy_Reserved8() override { return 0; }
        void IPhy_SetVel(const D3DXVECTOR3&) override {}
        void IPhy_SetFallSpeed(float y) override;
        void IPhy_SetG(float g) override;
        float IPhy_GetG() override { return body.gravity; }
        void IPhy_SwitchGrCtrl(bool) override {}
        float IPhy_Reserved14() override { return 0; }
        void IPhy_SetNearGndH(float) override {}
        void IPhy_SetRad(float) override {}
        float IPhy_GetRad() override { return 0; }
        D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
        const D3DXVECTOR3* IPhy_GetFallVel() override { return &body.moved; }
        float IPhy_GetModelYaw() override { return body.yaw; }
        float IPhy_GetYawTotal() override { return body.yaw; }
        D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override
        {
            if (out)
                *out = body.pos;
            return out;
        }
        void IPhy_SwitchCollision(bool) override {}
        void IPhy_SetIMass(float) override {}
        void IPhy_SetCollisionFlag(bool) override {}
        int IPhy_GetGroupId() override { return 0; }
        void IPhy_SetOffset(const D3DXVECTOR3&) override {}
        void IPhy_SetGbPose(const D3DXMATRIX&) override {}
        D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
        void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
        const D3DXMATRIX* IPhy_GetCtrPose() override { return nullptr; }
        D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return IPhy_GetPos(out); }
        void IPhy_Scale(const D3DXVECTOR3&) override {}
        void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
        void IPhy_RemoveCbv(uint32_t) override {}
        void IPhy_SetMovFlag(bool) override {}

    private:
        PosTestBody& body;
    };
    Part m_part;
    IBeRefObject m_ref;
};

// One message a sender was asked to send.
struct SentMessage
{
    std::string path; // "server" or "peers"
    std::string name;
    std::string bytes;
};

class PosTestChar : public Item, public MsgSendInterface
{
    LUMO_SCRIPT_CLASS(PosTestChar, "PosTestChar", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override;
    void SendToServer(const char* name, xmem* buffer) override;
    bool SendToPeers(const char* name, xmem* buffer) override;

    std::vector<SentMessage> sent;
    // The peer path takes messages.
    bool peers = false;
    // The server sends go out through ItemIo::tos of the parent.
    bool viaTos = false;
};

// Registers the two classes once.
void registerClasses();
} // namespace postest
