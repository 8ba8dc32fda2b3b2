#pragma once
// BindingPoint ("BindingPoint"): turns a character model into three camera
// targets. Its owner, the model's action manager, binds it to the model and
// calls Update once per frame; Update places a fixed point on the model,
// adds the focus direction and the two path simulations (the role's and the
// camera's, with the shot kick), and writes the results into the
// translations of its three CamMatrix children. Scripts hand the fix and
// camera focus matrices to the camera; the role focus matrix stays inside.
//
// The bound model is the owner itself, which deletes the binding point
// before it goes, so it is held without a count. Main thread only.
#include "actionsimulate.h"
#include "camera/cammatrix.h"
#include "item.h"
#include "k3vector.h"

class InspectKit;
class LM3D_Movable;

class BindingPoint : public Item
{
    LUMO_SCRIPT_CLASS(BindingPoint, "BindingPoint", Item, Item)
    // Scripts reach it through the action manager's methods only.
    SCRIVO_MEMBER_TABLE(BindingPoint, Item)

public:
    BindingPoint();
    ~BindingPoint() override;

    // The offset, and the matrix it moves back to identity.
    void SetFixOffset(float x, float y, float z);
    void SetFocusOffset(float x, float y, float z);
    void Bind(LM3D_Movable* model) { m_pModel = model; }
    // The per-frame placement; nothing without a bound model.
    void Update();
    // When the path is active: its pitch within [-1, 2], then Update.
    void StepRolePitch(float speed);
    void StepCameraPitch(float speed);
    void ResetPaths();
    // Takes (and so advances) the camera path's position.
    void SampleCameraPath();
    void AddShootGap(float x, float y, float z);
    // Units per second.
    void SetShootRecover(float x, float y, float z);
    void SetShootLimits(float ux, float uy, float uz, float lx, float ly, float lz);
    CamMatrix* GetFixMatrix();
    CamMatrix* GetFocusMatrix();

    bool OnDelete() override;
    void OnCreat() override;

    CActionSimulate& RolePath() { return m_RolePath; }
    CActionSimulate& CameraPath() { return m_CameraPath; }
    CamMatrix* RoleFocusMatrix();
    LM3D_Movable* BoundModel() const { return m_pModel; }
    const K3Matrix4& ModelMatrix() const { return m_ModelMatrix; }
    const K3Vector3& WorldFocus() const { return m_WorldFocus; }
    const K3Vector3& CameraPathPosition() const { return m_CamPathPos; }

    // The debug-drawing service Update draws its boxes through: the loaded
    // InspectKit plug-in's, or the one a test sets (null: the plug-in's).
    static InspectKit* DebugDraw(int64_t now);
    static void SetDebugDrawForTest(InspectKit* service);

private:
    // The three matrices exist from the first use on, as children; the
    // prototype the class is registered with makes none.
    void MakeMatrices();

    K3Matrix4 m_ModelMatrix;
    script::VREFT<CamMatrix> m_pFixMatrix;
    script::VREFT<CamMatrix> m_pRoleFocusMatrix;
    script::VREFT<CamMatrix> m_pCamFocusMatrix;
    K3Vector3 m_WorldFocus{0, 0, 0};
    K3Vector3 m_FixOffset{0, 0, 0};
    K3Vector3 m_FocusOffset{0, 0, 0};
    LM3D_Movable* m_pModel = nullptr;
    CActionSimulate m_RolePath;
    CActionSimulate m_CameraPath;
    K3Vector3 m_CamPathPos{0, 0, 0};
};
