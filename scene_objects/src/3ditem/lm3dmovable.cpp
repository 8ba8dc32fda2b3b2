/*
 * Gives scriptable 3D items their place in the scene. Each item holds an engine node with a local
 * matrix, a world matrix, a visible flag and a group mask, and the engine draws the item through
 * that node. Most changes touch only the local matrix and mark the world matrix stale; CheckMatrix
 * later recomposes it from the link's matrix, the optional track matrix and the local one. Links
 * let an item follow another movable or a bone. Parents hear of an item through added and removed
 * events, and after deletion the node is gone, so setters do nothing and getters fall back to
 * defaults.
 */
#include "lm3dmovable.h"

#include <cmath>
#include <cstring>

#include "d3dx9math.h"
#include "lm3dcamera.h"
#include "lm3dconvert.h"
#include "lm3ddev.h"
#include "lm3dscene.h"
#include "lumovector.h"
#include "scriptvalue.h"
#include "window.h"
#include "xevent.h"

// Hooks that build the bone links. They start null, and while one is null its script method leaves
// the object without a link.
LM3D_Movable::BoneLinkMaker LM3D_Movable::sm_pMakeBoneLink = nullptr;
LM3D_Movable::BoneLinkMaker LM3D_Movable::sm_pMakeParticleBoneLink = nullptr;
uint64_t LM3D_Movable::sm_nGeneration = 0;

namespace
{
// The group characters, as GBK bytes (the source is compiled to GBK).
struct GroupChar
{
    // Two GBK bytes, compared one by one in GroupMaskFromText.
    const char* text;
    uint32_t bits;
};
// Characters may share bits, and the bits of a text are joined with OR: "房影" gives 0x01 | 0x10 =
// 0x11, the same mask as "人" alone.
const GroupChar kGroupChars[] = {
    {"天", 0x02}, {"草", 0x02}, {"水", 0x04}, {"房", 0x01}, {"树", 0x01},
    {"地", 0x42}, {"人", 0x11}, {"主", 0x21}, {"光", 0x08}, {"影", 0x10},
};

// First bytes of two-byte GBK characters. ASCII, 0x80 and 0xFF fall outside the range and count as
// single bytes.
bool IsLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

const K3Vector3 kZero(0, 0, 0);
} // namespace

// ---- the node ----

LM3D_Movable::MyMovableObject::MyMovableObject(k3d::_MOVEABLETYPE type, LM3D_Movable* owner)
    : k3d::_MovableObject(type), m_pOwner(owner)
{
    userData = owner;
    // The group until set_GroupType changes it, the same mask as the text "天" or "草".
    groupType = 2;
    octreeBoxKind = 0;
}

// The owner is null once InstallNode has detached this node, so a node still held elsewhere
// answers an empty box instead of reaching a deleted item.
const K3RadiusBox3& LM3D_Movable::MyMovableObject::get_BoundBox() const
{
    return m_pOwner ? m_pOwner->get_BoundBox() : K3RadiusBox3::NULLBOX;
}

int LM3D_Movable::MyMovableObject::get_BoundBoxType()
{
    return m_pOwner ? m_pOwner->get_BoundBoxType() : 0;
}

// Entry from the engine's render pass. It filters the shadow passes, refreshes the matrix and lets
// the item draw itself through its own OnRender. Afterwards it records what later shadow passes
// need: the second-cascade flag and the box around what was drawn.
void LM3D_Movable::MyMovableObject::OnRender(k3d::_Device* device, unsigned long mask, int clip,
                                             k3d::_LightList& lights)
{
    LM3D_Movable* owner = m_pOwner;
    if (!owner)
        return;
    if (mask & 0x30)
    {
        // In passes with bit 0x10 or 0x20, first-cascade-only objects draw only while
        // g_bRenderShadowPlayer is set, and the others only while it is clear.
        if (LM3D_Scene::g_bRenderShadowPlayer)
        {
            if (!owner->m_bFirstCascadeOnly)
                return;
        }
        else
        {
            if (owner->m_bFirstCascadeOnly)
                return;
            // An object drawn in the second cascade is left out of the next such pass that is not
            // the second cascade. The flag is cleared here, so it skips one pass only and must be
            // set again by another second-cascade draw.
            if (!LM3D_Scene::g_bRenderShadowSecond && owner->m_bDrawnInSecondCascade)
            {
                owner->m_bDrawnInSecondCascade = false;
                return;
            }
        }
    }
    // Composed afresh for every draw, because a link's target or the track may have moved without
    // marking this object stale.
    owner->InvalidateWorld();
    owner->CheckMatrix();
    // Zero from the item's OnRender means nothing was drawn, so neither the flag nor the shadow
    // box may change. Only bit 0x20 counts here, though the filter above also looks at 0x10.
    if (!owner->OnRender(device, mask, clip, lights) || !owner->m_bInShadowRange || !(mask & 0x20))
        return;
    if (LM3D_Scene::g_bRenderShadowSecond)
        owner->m_bDrawnInSecondCascade = true;
    if (LM3D_Scene::sm_pCurrentShadowBox)
        *LM3D_Scene::sm_pCurrentShadowBox |= worldBox;
}

// ---- the movable ----

LM3D_Movable::LM3D_Movable(k3d::_MOVEABLETYPE type) : m_pNode(new MyMovableObject(type, this)) {}

// After OnDelete there is no node left, so the removal is not announced a second time. Detaching
// the node matters if something else still holds it, since its owner pointer would outlive the
// item.
LM3D_Movable::~LM3D_Movable()
{
    if (m_pNode)
        Announce(LM3D_EVENT_MOVABLE_REMOVED);
    InstallNode(nullptr);
    m_pLink = nullptr;
}

// The base draws nothing; an override answers nonzero when it has drawn, which the node's OnRender
// relies on.
int LM3D_Movable::OnRender(k3d::_Device*, unsigned long, int, k3d::_LightList&)
{
    return 0;
}

// An override fills the matrix and answers more than 0; with 0 or less CheckMatrix composes
// without a track.
int LM3D_Movable::GetTrackMatrix(D3DXMATRIX&)
{
    return 0;
}

const K3RadiusBox3& LM3D_Movable::get_BoundBox() const
{
    return K3RadiusBox3::NULLBOX;
}

int LM3D_Movable::get_BoundBoxType()
{
    return 0;
}

// Brings the node up to date. Visibility is copied at every call, even when the matrix is still
// valid, so hiding an item needs no invalidation.
void LM3D_Movable::CheckMatrix()
{
    if (!m_pNode)
        return;
    m_pNode->visible = isVisible() ? 1 : 0;
    if (m_bWorldValid)
        return;
    // Set before the link is asked. If two objects link to each other, the question comes back
    // here, finds the flag set and gets the last matrix, which ends the recursion.
    m_bWorldValid = true;
    // A copy: the link may answer a matrix that its target recomposes.
    const K3Matrix4 parent = m_pLink ? m_pLink->GetMatrix() : K3Matrix4::IDENTITY;
    K3Matrix4 track;
    const bool hasTrack = GetTrackMatrix(track) > 0;
    // The link's target may have been this object's last owner of the node.
    if (!m_pNode)
        return;
    // Only a matrix whose bytes differ raises the count, so the recomposition at every update and
    // draw leaves the count of a still object alone.
    const K3Matrix4 before = m_pNode->worldMatrix;
    m_pNode->Update(parent, hasTrack ? &track : nullptr);
    if (std::memcmp(&before, &m_pNode->worldMatrix, sizeof(K3Matrix4)) != 0)
        ++m_nWorldCount;
}

// One number for readers that cache something derived from the object: it differs from their
// stored value once the world matrix or the box has changed. With three matrix changes and one box
// change it answers 4. Box changes are noticed only here, so several between two calls count once.
uint64_t LM3D_Movable::get_ChangeCount()
{
    CheckMatrix();
    const K3RadiusBox3& box = get_BoundBox();
    if (!m_bBoxSeen || std::memcmp(&box.min, &m_BoxMin, sizeof(K3Vector3)) != 0 ||
        std::memcmp(&box.max, &m_BoxMax, sizeof(K3Vector3)) != 0)
    {
        // The first call only records the box; there is nothing earlier to compare it with.
        if (m_bBoxSeen)
            ++m_nBoxCount;
        m_bBoxSeen = true;
        m_BoxMin = box.min;
        m_BoxMax = box.max;
    }
    return m_nWorldCount + m_nBoxCount;
}

// Swaps the engine node, or removes it when given null. The old node is hidden and cut off from
// the item first, because others may still hold it after this object lets go.
void LM3D_Movable::InstallNode(k3d::_MovableObject* node)
{
    if (m_pNode)
    {
        m_pNode->visible = 0;
        m_pNode->userData = nullptr;
        if (auto* mine = dynamic_cast<MyMovableObject*>(m_pNode.get()))
            mine->m_pOwner = nullptr;
    }
    // A copy, since the assignment below may free the old node along with its matrix.
    const K3Matrix4 before = m_pNode ? m_pNode->worldMatrix : K3Matrix4::IDENTITY;
    m_pNode = node;
    // The world matrix is now the new node's (or the identity), composed
    // afresh at the next ask.
    const K3Matrix4& after = node ? node->worldMatrix : K3Matrix4::IDENTITY;
    if (std::memcmp(&before, &after, sizeof(K3Matrix4)) != 0)
        ++m_nWorldCount;
    InvalidateWorld();
    // A scene finds the owner of every node it picks or selects.
    if (node)
        node->userData = this;
}

// Tells the parent about this item, with the item as the event's object. Nothing is sent without a
// node or once the item is destroyed.
void LM3D_Movable::Announce(uint32_t id)
{
    if (!m_pNode || isDestroyed())
        return;
    Event e(id, 0, 0, this);
    outEventToParent(&e, false);
}

// Like the other setters, it answers its argument rather than what was stored, and without a node
// the value is dropped. The world matrix is recomposed only when next needed.
const K3Matrix4& LM3D_Movable::set_Matrix(const K3Matrix4& m)
{
    if (m_pNode)
        m_pNode->localMatrix = m;
    InvalidateWorld();
    return m;
}

const K3Vector3& LM3D_Movable::set_Pos(const K3Vector3& v)
{
    if (m_pNode)
    {
        // Only the translation row is written, so rotation and scale stay as they were.
        K3Matrix4& m = m_pNode->localMatrix;
        m._41 = v.x;
        m._42 = v.y;
        m._43 = v.z;
    }
    InvalidateWorld();
    return v;
}

// Zero without a node, whereas get_Rotate then answers the identity rotation.
K3Vector3 LM3D_Movable::get_Scale() const
{
    D3DXVECTOR3 s(0, 0, 0);
    if (m_pNode)
        m_pNode->localMatrix.GetScale(s);
    return K3Vector3(s);
}

const K3Vector3& LM3D_Movable::set_Scale(const K3Vector3& v)
{
    if (m_pNode)
        m_pNode->localMatrix.SetScale(v.x, v.y, v.z);
    InvalidateWorld();
    return v;
}

D3DXQUATERNION LM3D_Movable::get_Rotate() const
{
    D3DXQUATERNION q(0, 0, 0, 1);
    if (m_pNode)
        D3DXQuaternionRotationMatrix(&q, &m_pNode->localMatrix);
    return q;
}

const D3DXQUATERNION& LM3D_Movable::set_Rotate(const D3DXQUATERNION& q)
{
    if (m_pNode)
        m_pNode->localMatrix.SetRotation(q);
    InvalidateWorld();
    return q;
}

// The components are yaw in x, pitch in y and roll in z, in radians. The angles are not kept; only
// the resulting rotation is.
const K3Vector3& LM3D_Movable::set_YPR(const K3Vector3& ypr)
{
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, ypr.x, ypr.y, ypr.z);
    set_Rotate(q);
    return ypr;
}

// Recomposes only when the matrix was marked stale. The reference points into the node, so copy it
// if the node may be replaced while it is in use.
const K3Matrix4& LM3D_Movable::get_WorldMatrix()
{
    CheckMatrix();
    return m_pNode ? m_pNode->worldMatrix : K3Matrix4::IDENTITY;
}

uint32_t LM3D_Movable::get_GroupType() const
{
    return m_pNode ? m_pNode->groupType : 0;
}

uint32_t LM3D_Movable::set_GroupType(uint32_t mask)
{
    if (m_pNode)
        m_pNode->groupType = mask;
    return mask;
}

bool LM3D_Movable::set_ScrObj(bool on)
{
    if (on == m_bScrObj)
        return on;
    // The removal goes out under the old flag and the addition under the new one, so a listener
    // that reads the flag sees the matching value at each event. Setting the same value raises
    // nothing.
    Announce(LM3D_EVENT_MOVABLE_REMOVED);
    m_bScrObj = on;
    Announce(LM3D_EVENT_MOVABLE_ADDED);
    return on;
}

// Null removes the link, and the object is then composed with the identity as its parent.
void LM3D_Movable::set_Link(LM3D_ModelLink* link)
{
    m_pLink = link;
    InvalidateWorld();
}

// Turns a text of group characters into a mask. Unknown characters add nothing, and a null or
// empty text gives 0.
uint32_t LM3D_Movable::GroupMaskFromText(const char* text)
{
    uint32_t mask = 0;
    if (!text)
        return 0;
    // Character by character, so that a trail byte is never taken for the
    // start of a group character.
    for (const char* p = text; *p;)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        // A lead byte right before the terminator is taken as a single byte; stepping by two there
        // would run past the end of the text.
        if (IsLeadByte(c) && p[1])
        {
            for (const GroupChar& g : kGroupChars)
                if (p[0] == g.text[0] && p[1] == g.text[1])
                    mask |= g.bits;
            p += 2;
        }
        else
        {
            ++p;
        }
    }
    return mask;
}

// Moves a 2D item to where this object's origin appears in the window, or hides it when the origin
// lies outside the view's depth range.
void LM3D_Movable::DragItem(LM3D_Camera* camera, LM3D_EyeProj* proj, Item* item)
{
    if (!camera || !proj || !item)
        return;
    D3DXMATRIX viewProj;
    D3DXMatrixMultiply(&viewProj, &camera->get_ViewMatrix(), &proj->get_ProjMatrix());
    const K3Matrix4& world = get_WorldMatrix();
    const D3DXVECTOR3 at(world._41, world._42, world._43);
    D3DXVECTOR4 p;
    D3DXVec3Transform(&p, &at, &viewProj);
    const float w = p.w;
    const float x = p.x / w, y = p.y / w, z = p.z / w;
    // Written as a negated range test so that a NaN depth, from a division by w = 0, also hides
    // the item.
    if (!(z >= 0.0f && z <= 1.0f))
    {
        item->setVisible(false);
        item->setPos(-100, -100);
        return;
    }
    Window* window = getWindow();
    // Without a window both sizes are 0 and the item lands at (0, 0).
    const float width = window ? static_cast<float>(window->getWidth()) : 0.0f;
    const float height = window ? static_cast<float>(window->getHeight()) : 0.0f;
    item->setVisible(true);
    // Maps -1..1 to pixels with y turned downwards. In an 800 x 600 window (0, 0) gives (400, 300)
    // and (-1, 1) gives (0, 0). Nothing is clamped, so an origin beside the view puts the item
    // outside the window, still set visible.
    item->setPos(static_cast<int>((x + 1.0f) * width * 0.5f),
                 static_cast<int>(height - (y + 1.0f) * height * 0.5f));
}

// Replaces the whole local matrix by rotation and translation, so an earlier scale is lost, unlike
// with set_Pos and set_Rotate. Both pointers are needed, or nothing changes; the last argument is
// ignored.
void LM3D_Movable::setPos3d(lumo_Vector3* pos, lumo_Vector4* dir, int)
{
    if (!m_pNode || !pos || !dir)
        return;
    const D3DXQUATERNION q(dir->x, dir->y, dir->z, dir->w);
    K3Matrix4& m = m_pNode->localMatrix;
    D3DXMatrixRotationQuaternion(&m, &q);
    m._41 = pos->x;
    m._42 = pos->y;
    m._43 = pos->z;
    InvalidateWorld();
}

// Either pointer may be null to skip that part; the answer is 1 in every case.
int LM3D_Movable::getPos3d(lumo_Vector3* pos, lumo_Vector4* dir)
{
    const K3Vector3 p = get_Pos();
    D3DXQUATERNION q = get_Rotate();
    // A quaternion taken from a matrix that carries scale need not have unit length.
    D3DXQuaternionNormalize(&q, &q);
    if (pos)
        *pos = lumo_Vector3{p.x, p.y, p.z};
    if (dir)
        *dir = lumo_Vector4{q.x, q.y, q.z, q.w};
    return 1;
}

// The device step runs before the item's own creation, and the parent is told last, when the item
// is complete.
void LM3D_Movable::OnCreat()
{
    RaiseChangeGeneration();
    LM3D_Device::INITD3D(this);
    Item::OnCreat();
    Announce(LM3D_EVENT_MOVABLE_ADDED);
}

bool LM3D_Movable::OnDelete()
{
    // Readers of change counts drop deleted objects when it moves.
    RaiseChangeGeneration();
    // Announced while the item still counts as live.
    if (m_pNode)
    {
        Event e(LM3D_EVENT_MOVABLE_REMOVED, 0, 0, this);
        outEventToParent(&e, false);
    }
    // From here on the object has no node, so the destructor announces nothing more.
    InstallNode(nullptr);
    m_pLink = nullptr;
    return Item::OnDelete();
}

// Marks the matrix stale first, so that a linked object follows its target even when nothing was
// set on the object itself.
void LM3D_Movable::update()
{
    InvalidateWorld();
    CheckMatrix();
    Item::update();
}

// Only marks the matrix stale; it is composed when next asked for or drawn.
void LM3D_Movable::paint(Graphics* g)
{
    InvalidateWorld();
    Item::paint(g);
}

// ---- script members ----

bool LM3D_Movable::ReadVector3(script::MemberArgs& a, int i, K3Vector3& out)
{
    VREF v = a.value(i);
    // Starts from the caller's value, so components the script value does not supply are kept:
    // writing only (5, 6) over (1, 2, 3) gives (5, 6, 3). On failure the caller's vector is
    // untouched.
    D3DVECTOR d = out;
    if (!v || !_FromScriptObject(v.get(), d))
        return false;
    out = K3Vector3(d);
    return true;
}

// Tells a name from a number by the type of the value: the text "5" is a name, the number 5 an
// index.
bool LM3D_Movable::IsTextArg(script::MemberArgs& a, int i)
{
    VREF v = a.value(i);
    return v && dynamic_cast<script::StringObject*>(v.get()) != nullptr;
}

namespace
{

// The argument asked for a class: its value behind any variable, then
// QueryInterface.
VREF AskFor(script::MemberArgs& a, int i, const char* className)
{
    script::ScriptObject* o = a.object(i);
    if (!o)
        return VREF();
    // Held in a reference so that the unwrapped value lives through the query below.
    VREF inner = o->exuviate();
    script::ScriptObject* target = inner ? inner.get() : o;
    return target->QueryInterface(qfx_singlebyte::XString(className));
}

script::Ret Value(VREF v)
{
    return script::Ret(script::CFUNRESULT(v));
}

// The bone link methods: too few arguments or a wrong class clear the link.
script::Ret LinkBone(LM3D_Movable& m, script::MemberArgs& a, const char* className,
                     LM3D_Movable::BoneLinkMaker maker)
{
    // Cleared first, so every early return leaves the object unlinked instead of on its old bone.
    m.set_Link(nullptr);
    if (a.count() < 2)
        return script::Ret::ok();
    VREF model = AskFor(a, 0, className);
    if (!model || !maker)
        return script::Ret::ok();
    // The maker gets either a name with index -1 or a null name with an index.
    LM3D_ModelLink* link = LM3D_Movable::IsTextArg(a, 1) ? maker(model.get(), a.cstr(1), -1)
                                                         : maker(model.get(), nullptr, a.toLong(1));
    m.set_Link(link);
    return script::Ret::ok();
}
} // namespace

// The table is built at the first call and shared by all objects. One name can serve several ways:
// "pos" is read, written and called, while "ypr" is written or called but has no getter. A setter
// that cannot read its value answers false and leaves the object as it was.
const script::MemberTable& LM3D_Movable::scriptMemberTable()
{
    using M = script::Members<LM3D_Movable>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Movable, Item>({
        M::getter("matrix", [](LM3D_Movable& m) { return Value(_ToScriptObject(m.get_Matrix())); }),
        // As last composed: no refresh.
        M::getter("worldmatrix",
                  [](LM3D_Movable& m)
                  {
                      k3d::_MovableObject* node = m.get_Node();
                      return Value(_ToScriptObject(node ? node->worldMatrix : K3Matrix4::IDENTITY));
                  }),
        M::getter("pos", [](LM3D_Movable& m) { return Value(_ToScriptObject(D3DVECTOR(m.get_Pos()))); }),
        M::getter("scale", [](LM3D_Movable& m) { return Value(_ToScriptObject(D3DVECTOR(m.get_Scale()))); }),
        M::getter("rotate",
                  [](LM3D_Movable& m)
                  {
                      const D3DXQUATERNION q = m.get_Rotate();
                      return Value(_ToScriptObject(D3DXVECTOR4(q.x, q.y, q.z, q.w)));
                  }),
        M::getter("linker",
                  [](LM3D_Movable& m)
                  {
                      LM3D_ModelLink* link = m.get_Link();
                      return link ? Value(VREF(link)) : Ret::ok();
                  }),
        M::getter("grouptype", [](LM3D_Movable& m) -> long { return m.get_GroupType(); }),
        // The world matrix follows at the next update or render pass.
        M::setter("matrix",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      VREF v = a.value(0);
                      D3DMATRIX d = m.get_Matrix();
                      if (!v || !_FromScriptObject(v.get(), d))
                          return false;
                      // Written without marking the matrix stale, unlike set_Matrix, so until then
                      // get_WorldMatrix may still answer the old one.
                      if (k3d::_MovableObject* node = m.get_Node())
                          node->localMatrix = d;
                      return true;
                  }),
        M::setter("pos",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      K3Vector3 v = m.get_Pos();
                      if (!ReadVector3(a, 0, v))
                          return false;
                      m.set_Pos(v);
                      return true;
                  }),
        M::setter("scale",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      K3Vector3 v = m.get_Scale();
                      if (!ReadVector3(a, 0, v))
                          return false;
                      m.set_Scale(v);
                      return true;
                  }),
        M::setter("rotate",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      const D3DXQUATERNION old = m.get_Rotate();
                      D3DXVECTOR4 q(old.x, old.y, old.z, old.w);
                      VREF v = a.value(0);
                      if (!v || !_FromScriptObject(v.get(), q))
                          return false;
                      m.set_Rotate(D3DXQUATERNION(q.x, q.y, q.z, q.w));
                      return true;
                  }),
        M::setter("ypr",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      // Starts from zero, not from the current rotation, so angles left out become
                      // 0.
                      K3Vector3 v(0, 0, 0);
                      if (!ReadVector3(a, 0, v))
                          return false;
                      m.set_YPR(v);
                      return true;
                  }),
        M::setter("linker",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      VREF link = AskFor(a, 0, "LM3D_ModelLink");
                      // Anything that is not a link gives null here and removes the link; the
                      // write still counts as done.
                      m.set_Link(dynamic_cast<LM3D_ModelLink*>(link.get()));
                      return true;
                  }),
        M::setter("grouptype",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      // Text goes through the group characters and anything else is the mask
                      // itself: "房影" and 17 set the same groups.
                      if (LM3D_Movable::IsTextArg(a, 0))
                          m.set_GroupType(GroupMaskFromText(a.cstr(0)));
                      else
                          m.set_GroupType(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        M::setter("isscrobj",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      // Zero and negative numbers both switch it off.
                      m.set_ScrObj(a.toLong(0) > 0);
                      return true;
                  }),
        M::method("ypr",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      m.set_YPR(K3Vector3(static_cast<float>(a.toDouble(0)), static_cast<float>(a.toDouble(1)),
                                          static_cast<float>(a.toDouble(2))));
                      return Ret::ok();
                  }),
        M::method("pos",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      m.set_Pos(K3Vector3(static_cast<float>(a.toDouble(0)), static_cast<float>(a.toDouble(1)),
                                          static_cast<float>(a.toDouble(2))));
                      return Ret::ok();
                  }),
        M::method("linkmodel",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      VREF target = a.count() > 0 ? AskFor(a, 0, "LM3D_Movable") : VREF();
                      auto* movable = dynamic_cast<LM3D_Movable*>(target.get());
                      // No argument, or one that is not a movable, removes the link and is not an
                      // error.
                      m.set_Link(movable ? new LM3D_ModelLink_Movable(movable) : nullptr);
                      return Ret::ok();
                  }),
        M::method("linkbone", [](LM3D_Movable& m, MemberArgs& a)
                  { return LinkBone(m, a, "LM3D_SkinModel", LM3D_Movable::sm_pMakeBoneLink); })
            .doc("(skinmodel, bone) follows the bone (a name, or an index) of the skin model; a name its skeleton "
                 "lacks follows the model itself; without both arguments, or with another object, the link goes"),
        M::method("LinkParticleBone", [](LM3D_Movable& m, MemberArgs& a)
                  { return LinkBone(m, a, "LM3D_BoneParticle", LM3D_Movable::sm_pMakeParticleBoneLink); })
            .doc("(boneparticle, bone) follows the bone (a name, looked up now, or an id) of the bone particle; a "
                 "bone it lacks leaves the identity; without both arguments, or with another object, the link goes"),
        M::method("DragItem",
                  [](LM3D_Movable& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      auto* camera = dynamic_cast<LM3D_Camera*>(AskFor(a, 0, "LM3D_Camera").get());
                      auto* proj = dynamic_cast<LM3D_EyeProj*>(AskFor(a, 1, "LM3D_EyeProj").get());
                      auto* item = dynamic_cast<Item*>(AskFor(a, 2, "Item").get());
                      // An argument of the wrong class arrives as null, and DragItem then does
                      // nothing.
                      m.DragItem(camera, proj, item);
                      return Ret::ok();
                  }),
    });
    return t;
}

// ---- links ----

LM3D_ModelLink::~LM3D_ModelLink() = default;

// The base link follows nothing: with the identity as parent the object stays where its own matrix
// puts it.
const K3Matrix4& LM3D_ModelLink::GetMatrix()
{
    return K3Matrix4::IDENTITY;
}

LM3D_ModelLink_Movable::LM3D_ModelLink_Movable(LM3D_Movable* target) : m_pTarget(target) {}

LM3D_ModelLink_Movable::LM3D_ModelLink_Movable(const LM3D_ModelLink_Movable& other)
    : LM3D_ModelLink(other), m_pTarget(other.m_pTarget)
{
}

LM3D_ModelLink_Movable& LM3D_ModelLink_Movable::operator=(const LM3D_ModelLink_Movable& other)
{
    LM3D_ModelLink::operator=(other);
    m_pTarget = other.m_pTarget;
    return *this;
}

LM3D_ModelLink_Movable::~LM3D_ModelLink_Movable() = default;

// Asking the target for its world matrix lets it refresh first, so a chain is composed from its
// far end: with A linked to B and B to C, a stale B takes C's matrix before A uses B's. A target
// that is gone or has no node counts as the identity.
const K3Matrix4& LM3D_ModelLink_Movable::GetMatrix()
{
    LM3D_Movable* target = m_pTarget.get();
    if (!target || !target->get_Node())
        return K3Matrix4::IDENTITY;
    return target->get_WorldMatrix();
}
