#pragma once
// LM3D_Lighting ("light"): one engine light in a scene, a point light or a
// directional light with a limited area of effect. The engine light is the
// movable's node, so the scene's octree holds it and it takes its place
// from the movable's matrices; the create methods replace it, taking it
// out of the scene and putting the new one in. Main thread only.
#include <cstdint>

#include "k3dmovable.h"
#include "lm3dmovable.h"

class LUMO3D_API LM3D_Lighting : public LM3D_Movable
{
    LM3D_SCRIPT_CLASS(LM3D_Lighting, LM3D_Movable)

public:
    // A point light at the origin, range 0, scope size zero.
    LM3D_Lighting();
    LM3D_Lighting(const LM3D_Lighting&) = delete;
    LM3D_Lighting& operator=(const LM3D_Lighting&) = delete;
    ~LM3D_Lighting() override;

    // Each replaces the light: the removal event, the new light as the
    // node, the matrices refreshed, the addition event. Nothing carries
    // over: colours are zero, the local matrix is the position alone.
    void CreatePointLight(const K3Vector3& pos, float radius);
    void CreateDirectLight(const K3Vector3& pos, const K3Vector3& dir, const K3Vector3& scope);

    k3d::_MovableLighting* get_Light() const { return m_pLight.get(); }
    bool IsPointLight() const;
    bool IsDirectLight() const;
    // 0 without a light.
    uint32_t get_Diffuse() const;
    uint32_t get_Ambient() const;
    uint32_t get_Specular() const;
    uint32_t set_Diffuse(uint32_t argb);
    uint32_t set_Ambient(uint32_t argb);
    uint32_t set_Specular(uint32_t argb);

    const K3RadiusBox3& get_BoundBox() const override;
    bool OnDelete() override;

private:
    void Replace(k3d::_MovableLighting* light);

    REF<k3d::_MovableLighting> m_pLight;
};
