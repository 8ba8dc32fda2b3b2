#pragma once
// LM3D_Fog ("fog"): one fog volume in a scene, a box in which the scene
// applies its own fog colours, distances and priority. The engine fog is
// the movable's node for the object's whole life, so it is placed and moved
// like any movable. Main thread only.
#include <cstdint>

#include "k3dmovable.h"
#include "lm3dmovable.h"

class LUMO3D_API LM3D_Fog : public LM3D_Movable
{
    LM3D_SCRIPT_CLASS(LM3D_Fog, LM3D_Movable)

public:
    // Colour and ambient white and opaque, start 1000, end 2000.
    LM3D_Fog();
    LM3D_Fog(const LM3D_Fog&) = delete;
    LM3D_Fog& operator=(const LM3D_Fog&) = delete;
    ~LM3D_Fog() override;

    k3d::_MovableFog* get_MovableFog() const { return m_pFog.get(); }
    uint32_t get_Color() const;
    uint32_t set_Color(uint32_t argb);
    uint32_t get_Ambient() const;
    uint32_t set_Ambient(uint32_t argb);
    float get_Start() const { return m_pFog->param.start; }
    float set_Start(float v) { return m_pFog->param.start = v; }
    float get_End() const { return m_pFog->param.end; }
    float set_End(float v) { return m_pFog->param.end = v; }
    int get_Priority() const { return m_pFog->priority; }
    int set_Priority(int v) { return m_pFog->priority = v; }
    int get_Enable() const { return m_pFog->param.enable ? 1 : 0; }
    int set_Enable(int v);
    // The box's size about its centre.
    K3Vector3 get_Scope() const;
    const K3Vector3& set_Scope(const K3Vector3& size);

    const K3RadiusBox3& get_BoundBox() const override { return m_pFog->scope; }

private:
    REF<k3d::_MovableFog> m_pFog;
};
