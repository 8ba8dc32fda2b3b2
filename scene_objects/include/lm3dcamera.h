#pragma once
// The eye of a 3D view for scripts and the other libraries: LM3D_Camera, an
// engine camera that an eye control may move every frame and that, while it
// is the active one, feeds the process's 3D sound listener; LM3D_EyeProj, an
// engine eye projection. Neither is a script class of its own: scenes make
// their cameras, the device, layers and render textures their projections.
// Main thread only.
#include <cstdint>

#include "item.h"
#include "k3deye.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LM3D_EyeCtrl;

class LUMO3D_API LM3D_Camera : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_Camera, Item)

public:
    // Without an eye, a new one on the current device at the origin looking
    // along +z with up +y and look distance 1 (its view is built by the next
    // view update).
    explicit LM3D_Camera(k3d::_Camera* eye = nullptr);
    LM3D_Camera(const LM3D_Camera&) = delete;
    LM3D_Camera& operator=(const LM3D_Camera&) = delete;
    ~LM3D_Camera() override;

    const K3Vector3& get_Pos() const { return m_pEye->m_vEye; }
    const K3Vector3& get_Dir() const { return m_pEye->m_vFront; }
    const K3Vector3& get_Up() const { return m_pEye->m_vUp; }
    const K3Vector3& get_Right() const { return m_pEye->m_vRight; }
    const K3Matrix4& get_ViewMatrix() const { return m_pEye->m_matView; }
    k3d::_Camera* get_Eye() const { return m_pEye.get(); }
    // The other vectors stay; the view is updated.
    const D3DXVECTOR3& set_Pos(const D3DXVECTOR3& v);
    const D3DXVECTOR3& set_Dir(const D3DXVECTOR3& v);
    const D3DXVECTOR3& set_Up(const D3DXVECTOR3& v);
    const D3DXVECTOR3& set_Right(const D3DXVECTOR3& v);
    // Replaces the whole frame at once, with a view update.
    void MakePosDirUp(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir, const D3DXVECTOR3& up);
    void MakePosDirRight(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir, const D3DXVECTOR3& right);
    // Holds another engine camera (null refused); a control follows it.
    k3d::_Camera* set_Eye(k3d::_Camera* eye);

    int get_Active() const { return sm_pActiveCamera == this ? 1 : 0; }
    // Non-zero makes this the active camera; zero clears it only if it is
    // this one.
    int set_Active(int active);
    // Points the control at this camera's eye and keeps it (null removes).
    LM3D_EyeCtrl* set_Ctrl(LM3D_EyeCtrl* ctrl);
    LM3D_EyeCtrl* get_Ctrl() const { return m_pCtrl; }
    // The time source (counted; null releases the one held).
    void SetTimeSource(script::ScriptObject* source);

    // The time source's clock while it lives, else the item's.
    int64_t currentTimeMillis() override;
    // "" removes the control, text holding "keyboard" makes a keyboard
    // control ("keyboard,speed,turn in degrees"), anything else is fetched
    // as an eye path file.
    void setSrc(const char* text);
    void OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                    const char* function) override;
    // The window's 3D device comes first.
    void OnCreat() override;
    bool OnDelete() override;
    // The control, a pending move, the velocity and the sound listener,
    // then the item's frame.
    void update() override;

    static LM3D_Camera* sm_pActiveCamera;
    // The squared distance and the cosine of the horizontal turn the eye
    // must pass before the listener moves with it.
    static float m_cfChekDis;
    static float m_cfChekCosAngel;

    // A move applied once by the next update (yaw, pitch, roll about the
    // eye's own axes; then right, up (world y) and front offsets).
    int m_bPendingMove = 0;
    float m_fPendingYPR[4] = {0, 0, 0, 0};
    float m_fPendingOffset[3] = {0, 0, 0};
    K3Vector3 m_vVelocity{0, 0, 0};

private:
    void ReleaseCtrl();
    void UpdateVelocity(int64_t now);
    void UpdateListener();

    script::ScriptObject* m_pTimeSource = nullptr;
    REF<k3d::_Camera> m_pEye;
    LM3D_EyeCtrl* m_pCtrl = nullptr;
    K3Vector3 m_vLastPos{0, 0, 0};
    int64_t m_nLastTime = 0;
    K3Vector3 m_vListenerPos{0, 0, 0};
    K3Vector3 m_vListenerFront{1, 0, 0};
};

class LUMO3D_API LM3D_EyeProj : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_EyeProj, Item)

public:
    // Without one, a new projection on the current device: 60°, 800 × 600,
    // near 1, far 300.
    explicit LM3D_EyeProj(k3d::_EyeProjInfo* projection = nullptr);
    LM3D_EyeProj(const LM3D_EyeProj&) = delete;
    LM3D_EyeProj& operator=(const LM3D_EyeProj&) = delete;
    ~LM3D_EyeProj() override;

    float get_Far() const { return m_pProj->m_fFar; }
    float get_Near() const { return m_pProj->m_fNear; }
    float get_Fov() const { return m_pProj->m_fFov; }
    float get_ViewWidth() const { return static_cast<float>(m_pProj->m_nWidth); }
    float get_ViewHeight() const { return static_cast<float>(m_pProj->m_nHeight); }
    const K3Matrix4& get_ProjMatrix() const { return m_pProj->m_matProj; }
    k3d::_EyeProjInfo* get_EyeProject() const { return m_pProj.get(); }
    // Each rebuilds the perspective with the one value replaced.
    float set_Far(float v);
    float set_Near(float v);
    float set_Fov(float v);
    float set_ViewWidth(float v);
    float set_ViewHeight(float v);
    // Null is refused: answers null and nothing changes.
    k3d::_EyeProjInfo* set_EyeProject(k3d::_EyeProjInfo* projection);

private:
    void Perspective(float fov, float width, float height, float zNear, float zFar);

    REF<k3d::_EyeProjInfo> m_pProj;
};

// The camera of the item's scene: the answer of the first ancestor that
// takes the camera query; null without one.
LUMO3D_API LM3D_Camera* GetCameraFromItem(Item* item);
// The projection of the item's layer or render texture; without one the
// item's window's "eye".
LUMO3D_API LM3D_EyeProj* GetEyeProjFromItem(Item* item);

// The parent queries the two functions send.
enum : unsigned
{
    LM3D_MSG_GETCAMERA = 0xEFFF0003u,
    LM3D_MSG_GETEYEPROJ = 0xEFFF0004u,
};
