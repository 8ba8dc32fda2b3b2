#pragma once
// LM3D_DisplayConfig ("DispConf"): chooses between depth blur (multiple
// render targets and pixel shader 3.0) and full-screen antialiasing, which
// exclude each other, and applies the choice to the process's 3D device
// and to a scene that is told to switch its depth blur (its procedure
// "EnableDepthBlur"). It reads and writes no files. Main thread only.
#include <cstdint>

#include "item.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LM3D_Scene;

class LUMO3D_API LM3D_DisplayConfig : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_DisplayConfig, Item)

public:
    LM3D_DisplayConfig() = default;
    LM3D_DisplayConfig(const LM3D_DisplayConfig&) = delete;
    LM3D_DisplayConfig& operator=(const LM3D_DisplayConfig&) = delete;
    ~LM3D_DisplayConfig() override;

    // An engine device whose pixel shaders reach 3.0.
    static bool CheckDepthBlur();
    // Off always clears the choice; on sets it only on capable hardware
    // whose driver is not one of the refused old ones, and while no
    // antialiasing is chosen.
    void EnableDBlur(bool on);
    // A level above 0 clears depth blur; nothing without the devices.
    void AntialiasingLv(int level);
    // The MRT flag, the scene's procedure, the device's antialiasing, then
    // the device rebuilt with its settings.
    void Apply();
    // The scene's procedure only.
    void ApplyDBlur();
    void set_Scene(LM3D_Scene* scene);

    LM3D_Scene* get_Scene() const;
    int get_AntialiasingLv() const { return m_nAntialiasingLv; }
    bool get_DepthBlur() const { return m_bDepthBlur != 0; }

private:
    void TellScene();

    // Counted: a page may delete the scene before this object.
    VREF m_pScene;
    int32_t m_nAntialiasingLv = 0;
    uint8_t m_bDepthBlur = 0;
};
