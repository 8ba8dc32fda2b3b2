#pragma once
// LM3D_Movable: the base of every placed 3D script object. An item of the
// tree that owns one engine scene node; it composes the node's world matrix
// lazily (local × the link's parent frame, after an optional track matrix
// of a subclass), announces the node to its scene with item events, and
// helps the scene's cascaded shadow pass choose what each cascade draws.
//
// LM3D_ModelLink: the parent frame of a movable, a small counted script
// value; LM3D_ModelLink_Movable follows another movable.
//
// After OnDelete a movable has no node. Scripts and links may still hold
// it, so every operation that needs the node answers a neutral value
// (identity, zero, group 0) without one. Main thread only.
#include <cstdint>

#include "item.h"
#include "k3dmovable.h"
#include "k3matrix.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

class LM3D_ModelLink;
class LM3D_Movable;

// The events a movable sends up its parent chain (source = the movable).
enum : uint32_t
{
    LM3D_EVENT_MOVABLE_ADDED = 0xEFFF0007u,
    LM3D_EVENT_MOVABLE_REMOVED = 0xEFFF0008u,
};

class LUMO3D_API LM3D_Movable : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_Movable, Item)

public:
    // The engine node of a plain movable: its box, box kind and drawing
    // are its owner's; it skips itself in the shadow cascades it does not
    // belong to.
    class LUMO3D_API MyMovableObject : public k3d::_MovableObject
    {
    public:
        explicit MyMovableObject(k3d::_MOVEABLETYPE type, LM3D_Movable* owner);

        const K3RadiusBox3& get_BoundBox() const override;
        void OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
        int get_BoundBoxType() override;

        // Cleared when the owner is deleted; the node then draws nothing.
        LM3D_Movable* m_pOwner;
    };

    explicit LM3D_Movable(k3d::_MOVEABLETYPE type = k3d::MOVEABLE_MODEL);
    LM3D_Movable(const LM3D_Movable&) = delete;
    LM3D_Movable& operator=(const LM3D_Movable&) = delete;
    ~LM3D_Movable() override;

    // ---- added virtual operations ----
    // Draws the object; 0 when nothing was drawn.
    virtual int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights);
    // Fills the matrix applied before the local one; > 0 when there is one.
    virtual int GetTrackMatrix(D3DXMATRIX& out);
    virtual const K3RadiusBox3& get_BoundBox() const;
    // 0: the box is local and moves with the world matrix.
    virtual int get_BoundBoxType();
    // Brings the node's world matrix and box up to date once per
    // invalidation. World valid is set before the link is asked, so a link
    // that leads back here ends after one step.
    virtual void CheckMatrix();

    // ---- local transform; each setter clears world valid ----
    // The two readers are inline: panels and markers placed over the scene
    // read every model's position every frame.
    const K3Matrix4& get_Matrix() const { return m_pNode ? m_pNode->localMatrix : K3Matrix4::IDENTITY; }
    const K3Matrix4& set_Matrix(const K3Matrix4& m);
    K3Vector3 get_Pos() const
    {
        const K3Matrix4& m = get_Matrix();
        return K3Vector3(m._41, m._42, m._43);
    }
    const K3Vector3& set_Pos(const K3Vector3& v);
    K3Vector3 get_Scale() const;
    const K3Vector3& set_Scale(const K3Vector3& v);
    D3DXQUATERNION get_Rotate() const;
    const D3DXQUATERNION& set_Rotate(const D3DXQUATERNION& q);
    const K3Vector3& set_YPR(const K3Vector3& ypr);
    // Composes first; identity without a node.
    const K3Matrix4& get_WorldMatrix();
    uint32_t get_GroupType() const;
    uint32_t set_GroupType(uint32_t mask);
    bool get_ScrObj() const { return m_bScrObj; }
    // A change re-announces the object: removal, then the flag, then
    // addition.
    bool set_ScrObj(bool on);

    // The link (counted); null removes it.
    LM3D_ModelLink* get_Link() const { return m_pLink.get(); }
    void set_Link(LM3D_ModelLink* link);
    k3d::_MovableObject* get_Node() const { return m_pNode.get(); }
    // The world valid flag: cleared, the next CheckMatrix composes.
    void InvalidateWorld()
    {
        m_bWorldValid = false;
        ++sm_nGeneration;
    }
    bool IsWorldValid() const { return m_bWorldValid; }

    // ---- change counts ----
    // Moves exactly when the composed world matrix or the box's corners
    // read differently (bit for bit) than at the previous call; composes
    // first, as get_WorldMatrix does. A setter that writes the value already
    // there moves nothing. A follower composes from its link at its own
    // next update, so a move of what it follows moves its count then.
    uint64_t get_ChangeCount();
    // Process-wide: raised by everything after which some movable's
    // composed world matrix or box may read differently (an invalidated
    // world, a link set, a node installed, an object created or deleted, an
    // engine model, player or strip replaced or rebuilt). While it stands
    // still no change count can move, so a reader that keeps change counts
    // need not ask them. Native code that changes an engine object's box
    // behind its script object raises it.
    static uint64_t ChangeGeneration() { return sm_nGeneration; }
    static void RaiseChangeGeneration() { ++sm_nGeneration; }

    // The group characters of text, each adding its bits (GBK).
    static uint32_t GroupMaskFromText(const char* text);

    // Pins item to the object's place on the screen of its window, or hides
    // it at (-100, -100) when the object is behind the eye or past far.
    void DragItem(class LM3D_Camera* camera, class LM3D_EyeProj* proj, Item* item);

    // ---- item behaviour ----
    void setPos3d(lumo_Vector3* pos, lumo_Vector4* dir, int number) override;
    int getPos3d(lumo_Vector3* pos, lumo_Vector4* dir) override;
    void OnCreat() override;
    bool OnDelete() override;
    void update() override;
    void paint(Graphics* g) override;

    // Makers of the bone links of "linkbone" and "LinkParticleBone": the
    // model (already known to answer its class), and the bone as a name or,
    // when name is null, an index. Null until the libraries that hold those
    // link classes set them; a null maker makes no link.
    using BoneLinkMaker = LM3D_ModelLink* (*)(script::ScriptObject* model, const char* name, long index);
    static BoneLinkMaker sm_pMakeBoneLink;
    static BoneLinkMaker sm_pMakeParticleBoneLink;

    // ---- flags ----
    bool m_bInShadowRange = false;
    // Drawn into the first shadow cascade only, and skipped in the others.
    bool m_bFirstCascadeOnly = false;
    bool m_bDrawnInSecondCascade = false;

    // Member-table helpers the 3D classes share: a 3-vector argument (a
    // vector value or "x,y,z" text; false leaves out untouched when there is
    // none) and whether an argument is a text.
    static bool ReadVector3(script::MemberArgs& a, int i, K3Vector3& out);
    static bool IsTextArg(script::MemberArgs& a, int i);

protected:
    // Replaces the node (lights and fog install their engine object); the
    // old one is detached. Null only on deletion.
    void InstallNode(k3d::_MovableObject* node);
    // The added or removed event to the parent chain; nothing once deleted.
    void Announce(uint32_t id);

    REF<k3d::_MovableObject> m_pNode;
    script::VREFT<LM3D_ModelLink> m_pLink;
    bool m_bWorldValid = false;
    bool m_bScrObj = false;

private:
    static uint64_t sm_nGeneration;
    uint64_t m_nWorldCount = 0;
    uint64_t m_nBoxCount = 0;
    bool m_bBoxSeen = false;
    K3Vector3 m_BoxMin{0, 0, 0}, m_BoxMax{0, 0, 0};
};

// The parent frame of a movable: identity here.
class LUMO3D_API LM3D_ModelLink : public script::ScriptObject
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink, script::ScriptObject)

    LM3D_ModelLink() = default;
    LM3D_ModelLink(const LM3D_ModelLink& other) : script::ScriptObject(other) {}
    LM3D_ModelLink& operator=(const LM3D_ModelLink& other)
    {
        script::ScriptObject::operator=(other);
        return *this;
    }
    ~LM3D_ModelLink() override;

    virtual const K3Matrix4& GetMatrix();
};

// Follows another movable: its world matrix, brought up to date first;
// identity once it is gone or deleted. Keeps the target alive (counted).
class LUMO3D_API LM3D_ModelLink_Movable : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Movable, LM3D_ModelLink)

    explicit LM3D_ModelLink_Movable(LM3D_Movable* target = nullptr);
    LM3D_ModelLink_Movable(const LM3D_ModelLink_Movable& other);
    LM3D_ModelLink_Movable& operator=(const LM3D_ModelLink_Movable& other);
    ~LM3D_ModelLink_Movable() override;

    const K3Matrix4& GetMatrix() override;
    LM3D_Movable* get_Target() const { return m_pTarget.get(); }

private:
    script::VREFT<LM3D_Movable> m_pTarget;
};
