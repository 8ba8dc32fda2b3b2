#pragma once
// KsPosmgr ("KsPosmgr"): the position manager of a character, named
// "POSMGR" among its components. It owns the body's facing (target yaw) and
// turns it (keys relative to the camera, AI steps, timed turns from the
// network), moves the physics body by the offsets of its offset timelines
// (plans, lifts without gravity, turns, root motion of movement
// descriptions, position interpolation), and tells the server and the peers
// where the body stands and faces ("M1", "_tosSyncPos",
// "_tosSyncRotation").
//
// It never moves the body itself: every frame it hands the physics body a
// step and an angle step, and the body's movement control collides and
// slides. The body is held by a weak reference: once the body item is gone
// every operation that needs it does nothing, as if none was bound. The
// sender and the camera are the character's; the camera is held counted so
// it cannot go while it is read. Yaw is in degrees where it is stored or
// sent, in radians toward the body and the angle timeline. Main thread only.
#include <cstdint>
#include <memory>

#include "item.h"
#include "objptr.h"
#include "offtimeline.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "scrivomembers.h"
#include "upoffcallback.h"
#include "xmem.h"

class LM3D_Camera;
class MsgSendInterface;

class KsPosmgr : public Item, public PosmgrInterface, public UpOffCallBack
{
    LUMO_SCRIPT_CLASS(KsPosmgr, "KsPosmgr", Item, Item)
    SCRIVO_MEMBER_TABLE(KsPosmgr, Item)

public:
    KsPosmgr();
    KsPosmgr(const KsPosmgr&) = delete;
    KsPosmgr& operator=(const KsPosmgr&) = delete;
    ~KsPosmgr() override;

    // Fetches the camera.
    void OnCreated() override;
    // The item's frame between the trace service's enter and leave marks.
    void update() override;
    // Drives the offsets itself while self update is set.
    void OnUpdate(unsigned long updateCount) override;
    bool OnDelete() override;
    // The PosmgrInterface part for its id; null and 0 for any other.
    int QueryInterface2(uint64_t id, void** out) override;

    // ---- PosmgrInterface ----
    void KeyRote(float keyDir) override;
    void SetRoteMode(int mode) override { m_roteMode = mode; }
    float GetKeyTurn(float keyDir) override;
    void SetRote(float yaw, float timeMs) override;
    void GetPos(float* x, float* y, float* z) override;
    void AiRote(float stepRad) override;
    void SetPosAndSync(const D3DXVECTOR3* pos) override;
    float GetRote() override;
    void AddRote(float stepRad) override;
    void RoteTo(float timeMs, float yaw) override;
    void SetPosImm(const D3DXVECTOR3* pos) override;
    void SetRoteImm(float yaw) override;
    void SetRoteAndSync(float yaw) override;
    // Final: a caller that holds the manager itself (its own frame, the
    // characters' loops) calls them directly.
    void UpdateOffset(int dtMs) final
    {
        m_offsets.Update(dtMs);
        m_lastDt = dtMs;
    }
    void ApplyOffset(float scaleXZ, float scaleAngle, float scaleUp) final;
    void ClearAngOff() override { ClearOffset(2); }
    void ClearPlanOff() override { ClearOffset(0); }
    void SetOffScale(float totalRad) override;
    void SetSpeed(float scale) override { m_offScale = scale; }

    // ---- UpOffCallBack: gravity off while the up offsets lift the body ----
    void OnUpOffStart() override;
    void OnUpOffEnd() override;

    // ---- offsets ----
    // 0 plan (with its time and accumulated offset), 1 up, 2 angle, 3 root
    // motion, 4 pause (with its bookkeeping), 5 position interpolation.
    void ClearOffset(int kind) { m_offsets.Clear(kind); }
    // Replays one timeline from 0 with its keys: kinds as above. A replayed
    // root motion starts from the body's yaw of now.
    void RestartOffset(int kind)
    {
        m_offsets.Restart(kind);
        if (kind == 3)
            m_rootTurn = 0;
    }
    // The root motion of a movement description; false, nothing touched,
    // for a file of 9 bytes or less or one that cannot be read.
    bool LoadMovDescFile(const char* path);
    // The same from bytes in memory (what the file holds).
    bool LoadMovDescData(const char* data, int size);
    void SetPlanOff(float startMs, float endMs, float length, float angleDeg);
    void SetUpOff(float startMs, float endMs, float height, bool flag);
    // The turn offset reaches angleRad (from the timeline's start) at timeMs.
    void SetAngOff(float timeMs, float angleRad);
    void AddPause(int startMs, int endMs);
    void AddPosInterp(float startMs, float endMs, const D3DXVECTOR3* delta);
    // The offset scale over a segment from now (OffsetTimeLines::SetScaleSegment).
    void SetOffsetScale(float startMs, float endMs, float value)
    {
        m_offsets.SetScaleSegment(int(startMs), int(endMs), value);
    }
    bool HasPlanOffset() const;
    void SetKeyDir(float keyDirDeg) { m_keyDir = keyDirDeg; }

    // ---- messages ----
    void NetSendPose(const char* name, float timeMs);
    void NetSendPosition(int kind);
    void NetSendRotation();

    // ---- binding ----
    // The item's IPhysics4Game part and its IBeRefObject link; an item that
    // answers neither unbinds.
    void SetPhysics(Item* body);
    void SetMsgSender(MsgSendInterface* sender) { m_sender = sender; }
    IPhysics4Game* Physics() const { return m_physics.Get(); }

    // The signed shortest turn from one yaw to another, in [-180, 180).
    static float AngleDiff(float from, float to);
    // The camera's yaw in degrees (0 looking along +z, 90 along +x).
    float GetCamYaw() const;
    // The same for a view matrix; null is the identity.
    static float CamYawOf(const D3DXMATRIX* view);
    // The "M1" payload: position, yaw and (above 0.00001) the time as half
    // floats, little-endian; the byte count (8 or 10).
    static int PackPose(uint8_t* out, const D3DXVECTOR3& pos, float yawDeg, float timeMs);

    // ---- fields, for tests and the states ----
    OffsetTimeLines& Offsets() { return m_offsets; }
    float TargetYaw() const { return m_targetYaw; }
    void SetTargetYaw(float yaw) { m_targetYaw = yaw; }
    float RoteGap() const { return m_roteGap; }
    void SetRoteGap(float gap) { m_roteGap = gap; }
    float KeyDir() const { return m_keyDir; }
    float OffScale() const { return m_offScale; }
    float SyncThreshold() const { return m_syncThreshold; }
    void SetSyncThreshold(float th) { m_syncThreshold = th; }
    float LastSentYaw() const { return m_lastSentYaw; }
    bool KeyInput() const { return m_keyInput != 0; }
    void SetKeyInput(bool on) { m_keyInput = on ? 1 : 0; }
    bool SelfUpdate() const { return m_selfUpdate != 0; }
    void SetSelfUpdate(bool on) { m_selfUpdate = on ? 1 : 0; }
    int RoteMode() const { return m_roteMode; }
    int CamMode() const { return m_camMode; }
    void SetCamMode(int mode) { m_camMode = mode; }
    float LoadYaw() const { return m_loadYaw; }
    float RootMotionTurn() const { return m_rootTurn; }
    int LastDt() const { return m_lastDt; }
    MsgSendInterface* Sender() const { return m_sender; }

private:
    // The body's yaw in degrees; 0 without a body.
    float PhysYawDeg() const;
    xmem& Buffer(int kind);

    int32_t m_roteMode = 0;
    float m_targetYaw = 0.0f;
    float m_roteGap = 18.0f;
    script::VREFT<LM3D_Camera> m_camera;
    OffsetTimeLines m_offsets;
    IObjPtrT<IPhysics4Game> m_physics;
    float m_savedG = 0.0f;
    MsgSendInterface* m_sender = nullptr;
    uint8_t m_keyInput = 1;
    float m_loadYaw = 0.0f;
    float m_offScale = 1.0f;
    int32_t m_lastDt = 0;
    int64_t m_lastTick = 0;
    uint8_t m_selfUpdate = 0;
    float m_rootTurn = 0.0f;
    float m_keyDir = 361.0f;
    float m_lastSentYaw = 3.4028235e38f;
    float m_syncThreshold = 1.0f;
    int32_t m_camMode = 0;
    // One message buffer per kind: "M1", "_tosSyncPos", "_tosSyncRotation";
    // made on first use.
    std::unique_ptr<xmem> m_buffers[3];
};
