#pragma once
// SuperCamera ("SCamera"): the track camera. A page gives it a camera table
// through "src"; each data row after the first is a camera rule, and a rule
// can name a camera animation file beside the table. Created, it plays rule
// 0 on the camera and the eye projection its parents provide, every frame,
// sampled by the item clock (so two track cameras on one file show the same
// frame). A table loaded after creation changes the rules, not the rule
// playing. Main thread only.
#include <cstdint>
#include <map>
#include <string>

#include "camanim.h"
#include "item.h"

class LM3D_Camera;
class LM3D_EyeProj;

class SuperCamera : public Item
{
    LUMO_SCRIPT_CLASS(SuperCamera, "SuperCamera", Item, Item)

public:
    SuperCamera();
    SuperCamera(const SuperCamera&) = delete;
    SuperCamera& operator=(const SuperCamera&) = delete;
    ~SuperCamera() override;

    void setSrc(const char* name) override { LoadAllCamera(name); }
    void OnCreated() override;
    void update() override;

    // Replaces every rule by those of the table; true, also for a table
    // that cannot be read (it has no rows).
    bool LoadAllCamera(const char* tableName);
    // The item clock plus ms, kept as the end time.
    virtual void SetEndTime(int64_t ms) { m_endTime = currentTimeMillis() + ms; }
    // A hook for derived cameras; does nothing here.
    virtual void OnHook(int32_t, int32_t) {}
    // Keeps a value and its step; a changed value also keeps the item clock
    // plus delayMs as the time it takes effect.
    virtual void SetTimedValue(float value, float step, int64_t delayMs)
    {
        if (value != m_timedValue)
            m_timedValueAt = currentTimeMillis() + delayMs;
        m_timedValue = value;
        m_timedStep = step;
    }
    virtual void SetRule(const CameraRule& rule, bool transition);
    // SetRule with the rule of that id; nothing without one.
    virtual void SelectRule(int32_t id, bool transition);
    // Off, nothing is played.
    virtual void Enable(bool on) { m_bEnabled = on; }

    const CameraRule& CurrentRule() const { return m_current; }
    int64_t EndTime() const { return m_endTime; }
    float TimedValue() const { return m_timedValue; }
    float TimedStep() const { return m_timedStep; }
    int64_t TimedValueAt() const { return m_timedValueAt; }
    const std::map<int32_t, CameraRule>& Rules() const { return m_rules; }
    LM3D_Camera* Camera() const;
    LM3D_EyeProj* EyeProj() const;

private:
    CameraRule ReadRule(class Excel& table, int row, const std::string& folder);

    // Counted: a camera or projection deleted by the page counts as none.
    script::VREFT<LM3D_Camera> m_pCamera;
    script::VREFT<LM3D_EyeProj> m_pEyeProj;
    CameraRule m_current;
    std::map<int32_t, CameraRule> m_rules;
    bool m_bEnabled = true;
    int64_t m_endTime = 0;
    float m_timedValue = 0;
    float m_timedStep = 0;
    int64_t m_timedValueAt = 0;
};
