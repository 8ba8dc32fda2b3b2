#pragma once
// LM3D_Scene ("scene"): the item that holds a 3D world. The movables
// created under it put their engine nodes into its octree (or, flagged as
// script-drawn objects, into a list it draws itself, never culled); each
// paint draws the world pass by pass through its main render pipe with its
// camera, once per eye in stereo, inside the post effect's bracket when it
// has one, with three cascades of projected shadows once InitShadow made
// the projector; then the 2D children. It answers the camera query of the
// items below it and picks movables along lines and inside boxes.
//
// The shadow cascade state (the statics) lives from program start,
// whether or not a scene exists: the pass sets it and every movable's node
// reads it while it is drawn.
//
// Main thread only; painting runs inside the device's paint, which holds
// the engine device's lock.
#include <cstdint>
#include <vector>

#include "item.h"
#include "k3box.h"
#include "k3doctree.h"
#include "k3dpipe.h"
#include "k3dpostrender.h"
#include "k3dshadow.h"
#include "k3shape.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LM3D_Camera;
class LM3D_EyeProj;
class LM3D_Lighting;
class LM3D_Movable;
class SurroundConfig;

class LUMO3D_API LM3D_Scene : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_Scene, Item)

public:
    LM3D_Scene();
    LM3D_Scene(const LM3D_Scene&) = delete;
    LM3D_Scene& operator=(const LM3D_Scene&) = delete;
    ~LM3D_Scene() override;

    // ---- added virtual operations ----
    // One world pass sequence (derived scenes may replace it).
    virtual void _paint(Graphics* g);
    virtual void PaintLEye(Graphics* g) { (void)g; }
    virtual void PaintREye(Graphics* g) { (void)g; }
    // The script-drawn movables, never culled.
    virtual void RenderScrObj();

    // ---- item behaviour ----
    // The device, the camera, the pipes, the ATI test, the stereo
    // settings and the soft-particle map.
    void OnCreat() override;
    bool OnDelete() override;
    void update() override;
    // Once per painted view and eye: the world, then the 2D children.
    void paint(Graphics* g) override;
    // The added and removed events of the movables below.
    bool OnEvent(uint32_t message, Event* e) override;
    // The camera query.
    Item* outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam) override;
    // The post effect follows every size but 0 x 0.
    bool OnSize(int& width, int& height) override;

    // ---- the octree ----
    void Initiliaze(const K3Vector3& size, unsigned depth, float factor);
    void AddNode(LM3D_Movable* movable);
    void DelNode(LM3D_Movable* movable);
    void AddScrObj(LM3D_Movable* movable);
    // Swaps with the last entry: the order is not kept.
    void DelScrObj(LM3D_Movable* movable);
    k3d::_OctreeScene& get_Octree() { return m_Octree; }
    const std::vector<LM3D_Movable*>& get_ScrObjs() const { return m_ScrObjs; }

    // Holds the camera, gives its eye to the octree, puts it at the origin
    // looking along +z, makes it a child and the variable "camera".
    void set_Camera(LM3D_Camera* camera);
    LM3D_Camera* get_Camera() const { return m_pCamera.get(); }
    k3d::_RenderPipe* get_MainPipe() const { return m_pMainPipe.get(); }
    k3d::_RenderPipe* get_ReceiverPipe() const { return m_pReceiverPipe.get(); }

    // ---- post effect ----
    void EnablePosrREffect(bool on);
    k3d::PostRenderEff* get_PostEffect() const { return m_pPostREff.get(); }
    // False without the device's map or when it cannot be sampled.
    bool RenderSoftParticleMap(unsigned long unused);

    // ---- the engine device's screen factors (0 without it) ----
    static float get_ScrExp();
    static float set_ScrExp(float v);
    static float get_ScrGray();
    static float set_ScrGray(float v);
    static float get_ScrNegative();
    static float set_ScrNegative(float v);

    // ---- shadows ----
    // Makes (once) and sizes the projector in the best target format.
    int InitShadow(unsigned size, int smooth);
    // The three cascades of one frame; nothing for a null projector.
    void RenderShadow(k3d::_ShadowProject* projector, unsigned long mask);
    // The i-th of n split distances between near and far: the mean of the
    // logarithmic and the uniform split; 0 outside 0..n, for n <= 0 and
    // for near <= 0.
    static float getCarveValues(float zNear, float zFar, int i, int n);
    k3d::_ShadowProject* get_ShadowProject() const { return m_pShadowProj.get(); }
    float get_ShadowHeight() const;
    // Keeps the band's centre; heights <= 0 are refused (1/h).
    float set_ShadowHeight(float h);
    float get_ShadowCenter() const;
    float set_ShadowCenter(float c);
    int get_ShadowSmooth() const { return m_pShadowProj ? m_nShadowSmooth : 0; }
    int set_ShadowSmooth(int v);
    uint32_t get_ShadowColor() const;
    uint32_t set_ShadowColor(uint32_t argb);
    int get_FixAtiBug() const { return m_nFixAtiBug; }
    int set_FixAtiBug(int v);
    LM3D_Lighting* get_ShadowLight() const { return m_pShadowLight.get(); }
    void set_ShadowLight(LM3D_Lighting* light);

    // ---- picking ----
    // The nearest movable along the line: coarse by bounding volume, fine
    // by the meshes of the render-ables hit; null when none.
    LM3D_Movable* PickupObject(const K3Line3& line, unsigned long groupMask, uint32_t typeMask, int coarse);
    void PickupObjectes(const K3Line3& line, std::vector<LM3D_Movable*>& out, unsigned long groupMask,
                        uint32_t typeMask);
    void SelectObjectes(const K3Box3& box, std::vector<LM3D_Movable*>& out, unsigned long groupMask,
                        uint32_t typeMask);

    // ---- script-visible state ----
    uint32_t m_dwDepthFx = 0;
    int32_t m_nDebugRender = 0;
    uint8_t m_bPostREff = 0;
    uint8_t m_bEnableDepthBlur = 0;
    float m_fMaxBlur = 1.0f;
    float m_fBlurNear = 1.0f;
    float m_fBlurFar = 1000.0f;
    float m_fClearNear = 1.0f;
    float m_fClearFar = 1000.0f;

    // Set while the scene draws its shadow passes.
    static bool g_bRenderShadow;
    // Set while the first cascade is drawn (true at start).
    static bool g_bRenderShadowPlayer;
    // Set while the second cascade is drawn.
    static bool g_bRenderShadowSecond;
    // The current cascade's box, which drawn objects in shadow range
    // widen; null until a pass sets it.
    static K3RadiusBox3* sm_pCurrentShadowBox;

protected:
    // The group pass: rendered into the main pipe, sorted, submitted,
    // reset.
    void RenderGroup(k3d::_Device* device, unsigned long mask);
    // The stereo eye i of mode 1 and 2 around the camera's eye matrix.
    void PaintEye(Graphics* g, int eye, const K3Matrix4& eyeMatrix, const D3DXVECTOR3& focus, float separation);

    k3d::_OctreeScene m_Octree;
    script::VREFT<LM3D_Camera> m_pCamera;
    REF<k3d::_RenderPipe> m_pMainPipe;
    REF<k3d::_RenderPipe> m_pReceiverPipe;
    REF<k3d::_ShadowProject> m_pShadowProj;
    script::VREFT<LM3D_Lighting> m_pShadowLight;
    K3RadiusBox3 m_ShadowBoxes[3];
    float m_fSavedNear = 0;
    float m_fSavedFar = 0;
    int32_t m_nFixAtiBug = 0;
    int32_t m_nShadowSmooth = 0;
    std::vector<LM3D_Movable*> m_ScrObjs; // not counted
    REF<k3d::PostRenderEff> m_pPostREff;
    SurroundConfig* m_pSurround = nullptr; // the window's, not counted
};

// The line through the viewport point (x, y from its top-left corner) of
// the camera seen with the projection; the direction is not normalised.
LUMO3D_API K3Line3 LM3D_GetPickupRay(const k3d::_EyeProjInfo& projection, const D3DVIEWPORT9& viewport,
                                     const k3d::_Camera& camera, float x, float y);

// The number of the technique of that name in the effect (its default
// variant); 0 when either is unknown.
LUMO3D_API DWORD LM3D_TechniqueIndex(k3d::_Device* device, uint32_t effect, const char* name);

// A post effect's clear colour from a colour text: "no" (any case) keeps
// it; the runtime's colour (0x00BBGGRR) goes in as it is.
LUMO3D_API void LM3D_SceneClearColour(Item& item, k3d::PostRenderEff* effect, const char* text);
