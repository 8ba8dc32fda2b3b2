#pragma once
// CMgrCam ("MgrCam"): the game's camera manager. Scripts create one (the
// game finds it by the name "MgrCamera"), hand it the 3D camera (SetTgt),
// choose a mode (SetMode) and feed it input. Every frame it runs the mode's
// pipeline on the elapsed time of the high-resolution counter and reports
// the end of the update ("OnCamUpdateEnd", or a native callback) with
// whether the view changed.
//
// The mode object is owned. A script event raised from inside the mode's
// own work (the record camera's "OnCamRecStop") may end the mode; a mode
// ended while a call into it runs is retired and freed when the outermost
// call returns, so its code never runs on freed memory. The manager made
// last is the current one, which the record camera tells of its stops.
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "ccbase.h"
#include "item.h"
#include "itemclass.h"
#include "limitmgr.h"
#include "scrivomembers.h"

namespace VViewRig
{
struct ModeDeleter
{
    void operator()(CCcBase* mode) const;
};
using ModePtr = std::unique_ptr<CCcBase, ModeDeleter>;

class CMgrCam : public Item
{
    LUMO_SCRIPT_CLASS(CMgrCam, "CMgrCam", Item, Item)
    SCRIVO_MEMBER_TABLE(CMgrCam, Item)

public:
    static constexpr int kModeFree = 0;
    static constexpr int kModePair = 1;
    static constexpr int kModeFix = 2;
    static constexpr int kModeRec = 3;
    static constexpr int kModeFly = 4;
    static constexpr int kModeNone = 5;

    CMgrCam();
    ~CMgrCam() override;

    // The base frame between the trace service's marks.
    void update() override;
    // Becomes the current manager.
    void OnCreated() override;
    // Ends the mode.
    bool OnDelete() override;
    // The frame: the mode's pipeline, the report, the debug drawing.
    void OnUpdate(unsigned long updateCount) override;

    // Held for the length of every call into the mode: the manager stays
    // alive and a mode it ends meanwhile is only retired.
    class Busy
    {
    public:
        explicit Busy(CMgrCam* mgr);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        script::VREFT<CMgrCam> m_keep;
    };

    bool SetMode(script::MemberArgs& args);
    // Ends the current mode; mode id 5.
    void Clear();
    // The mode's pose at once, without smoothing and without a report.
    void Flash();
    // The end of the update: the callback or "OnCamUpdateEnd".
    void RaiseUpdateEnd();

    int ModeId() const { return m_nModeId; }
    CCcBase* Mode() const { return m_pMode.get(); }
    LM3D_Camera* Camera() const { return Live(m_pCamera); }
    CLimitMgr& Limits() { return m_Limits; }
    bool DebugRendering() const { return m_bDebugRendering; }

    // The manager made last, null once it is destroyed.
    static CMgrCam* Current();

private:
    bool CreateModeFix(script::MemberArgs& args);
    bool CreateModeRec(script::MemberArgs& args);
    bool CreateModeFly(script::MemberArgs& args);
    void SetModeObject(CCcBase* mode, int id);
    void ReadCounter(float* elapsed);
    void StoreReported();

    int32_t m_nModeId = kModeNone;
    ModePtr m_pMode;
    script::VREFT<LM3D_Camera> m_pCamera;
    double m_dMsPerTick = 0;
    int64_t m_nLastCounter = 0;
    bool m_bDebugRendering = false;
    CLimitMgr m_Limits;
    D3DXVECTOR3 m_vLastPos{0, 0, 0};
    D3DXVECTOR3 m_vLastDir{0, 0, 1};
    // A handle of a CamUpdateCb, resolved at every report; 0 for none.
    int64_t m_nUpdateCb = 0;

    int m_nBusy = 0;
    std::vector<ModePtr> m_Retired;
};
} // namespace VViewRig
