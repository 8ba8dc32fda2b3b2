// GamingRoleInfo: placing, showing and filling the panel above a character.
#include "gamingroleinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "game/map/displaymap.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/smallmap/mappixels.h"
#include "interface/itemarg.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "layer.h"
#include "lm3dcamera.h"
#include "lm3drenderable.h"
#include "scripttools/scripttools.h"

namespace
{
constexpr char kServerDb[] = "k_g_server.mdb";
constexpr char kGameDb[] = "game.mdb";
// Two thresholds in different units: kStill is per axis in the world and decides whether the panel
// is projected again, kMoveThreshold is on the screen and decides whether it is then moved.
constexpr float kStill = 0.0001f;
constexpr float kMoveThreshold = 0.6f;
// Each axis is tested alone, so this is a box and not a distance. A coordinate that is not a
// number fails its comparison, so such a point counts as moved every time.
bool near(const K3Vector3& a, const K3Vector3& b)
{
    return std::fabs(a.x - b.x) <= kStill && std::fabs(a.y - b.y) <= kStill && std::fabs(a.z - b.z) <= kStill;
}
} // namespace

// The pointer handed out is borrowed; no reference is added here. The cast to the interface has to
// come before the pointer loses its type, because a base's address can differ from that of the
// whole object.
int GamingRoleInfo::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == RoleInfoInterface::kId)
    {
        *out = static_cast<RoleInfoInterface*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

void GamingRoleInfo::OnCreat()
{
    // The table gets its full length before the base class runs. SetTag and SetTagData test the
    // index against the real size as well as kTags, so they refuse an entry that is not there yet.
    m_tags.assign(kTags, Tag{});
    Item::OnCreat();
}

bool GamingRoleInfo::OnDelete()
{
    // The row knows this panel as a listener. If something else keeps the row alive, it would go
    // on reporting to a deleted panel.
    if (m_svpRow)
        m_svpRow->DelEvent(this);
    m_svpRow = nullptr;
    // Let go at deletion and not left to the destructor, since the object can outlive its deletion
    // while someone still holds a reference to it.
    m_text = m_designation = m_model = m_tag = m_captain = m_layer = nullptr;
    m_modelFace = nullptr;
    return Item::OnDelete();
}

// A model that is no longer live reads as none, which makes Sample return null and stops placement
// and the distance rule.
LM3D_RenderAble* GamingRoleInfo::model() const
{
    return live(m_model) ? m_modelFace : nullptr;
}

// m_layer is kept as a plain item and cast at each use; an item that is not a Layer reads as null.
Layer* GamingRoleInfo::layer() const
{
    return dynamic_cast<Layer*>(live(m_layer));
}

bool GamingRoleInfo::BindRenderable(LM3D_RenderAble* m)
{
    if (!m)
        return false;
    // Both members must name the same object, because model() tests the one and returns the other.
    m_model = m;
    m_modelFace = m;
    return true;
}

void GamingRoleInfo::SetIntVar(const char* name, long value)
{
    // The temporary reference lasts to the end of the statement, so the new object outlives the
    // setVar call.
    setVar(name, VREF(new script::LongObject(value)).get());
}

// The order matters: the self flag and the definition id must be known before GetConfigShow picks
// its rule, and the rolesvp row must be there before ShowName reads it. A rolescp or rolesvp row
// that is not ready ends the work and leaves what was done so far. It can run again for the same
// role, as SetBoneBind does.
void GamingRoleInfo::InitByRoleId(int32_t roleId)
{
    // The page scripts started below may delete the panel; this reference keeps the object until
    // the function returns.
    script::VREFT<GamingRoleInfo> keep(this);
    Item* parent = getParent();
    // The own character is recognised by its place in the item tree, not by comparing role ids.
    if (parent && parent->find("selfcharacter", 0))
    {
        m_bIsSelf = 1;
        scriptprc("SetSelf");
    }
    else
        m_bIsSelf = 0;
    m_iRoleId = roleId;
    scriptprc("SetId", script::ARGS(long(roleId)));

    const TBDATA::CDBRow scp(kServerDb, "rolescp", 0, &m_iRoleId, 0);
    if (!scp.IsReady())
        return;
    m_iRoleDefId = scp.GetInt(5);
    GetConfigShow();

    // The old row must stop reporting before the member names another one, or a change to the
    // former role could still refresh this panel.
    if (m_svpRow)
        m_svpRow->DelEvent(this);
    m_svpRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "rolesvp", 0, &m_iRoleId, 0));
    if (!m_svpRow->IsReady())
        return;
    // Every player shares the row -1.
    const int32_t key = m_iRoleDefId < 100 ? -1 : m_iRoleDefId;
    // A monster with definition 2005 reads row 2005, while players with definitions 3 and 40 both
    // read row -1. Column 1 is added to the fixed head height in Sample.
    const TBDATA::CDBRow pos(kGameDb, "RoleInfoPos", 0, &key, 0);
    if (pos.IsReady())
        m_fHeadOffset = pos.GetFloat(1);
    ShowName();
    // Exactly one registration.
    m_svpRow->DelEvent(this);
    // From here on changes arrive through OnFieldDataChang. The titles are filled once by hand
    // afterwards, since no event announces a value that is already there.
    m_svpRow->AddEvent(this);
    RefreshDesignation();
}

// Runs at setup and again when the name's column changes. Without a row, a name or a text item,
// whatever is shown stays.
void GamingRoleInfo::ShowName()
{
    Item* text = textItem();
    const char* name = m_svpRow ? m_svpRow->GetString(3) : nullptr;
    if (name && text)
        text->fun("SetDataT", script::ARGS(name));
}

// The order of the tests decides. The own role comes first, as a definition below 100 would
// otherwise take the rule for other players. JudgeBroken comes before the NPC range, so a
// definition it picks inside that range stays hidden. Otherwise 10750 is an NPC and shown whatever
// the settings say, while 10901 falls to the monster setting.
void GamingRoleInfo::GetConfigShow()
{
    // Without this test -1 would pass as below 100 and be treated as another player.
    if (m_iRoleDefId == -1)
        return;
    script::VREFT<GamingRoleInfo> keep(this);
    // Without a configuration every name that depends on a setting is hidden; NPCs do not ask it.
    Myconfig* config = Myconfig::GetInstance();
    long show = 0;
    const char* colour = nullptr;
    if (m_bIsSelf)
    {
        show = config ? config->m_iShowSelfName : 0;
        colour = "SetSelfColor";
    }
    else if (m_iRoleDefId < 100)
    {
        show = config ? config->m_iShowOtherPlayer : 0;
        colour = "SetPlayerColor";
    }
    else if (ScriptCommand::JudgeBroken(m_iRoleDefId))
        show = 0;
    else if (m_iRoleDefId >= 10700 && m_iRoleDefId <= 10900)
    {
        show = 1;
        colour = "SetNPCColor";
    }
    else
    {
        show = config ? config->m_iShowMonsterName : 0;
        colour = "SetMonsterColor";
    }
    // Set before SetShow is raised, because the page decides by this variable. The colour comes
    // last and is left out for definitions picked by JudgeBroken.
    SetIntVar("_configshow", show);
    scriptprc("SetShow");
    if (colour)
        scriptprc(colour);
}

void GamingRoleInfo::RefreshDesignation()
{
    // Named strings keep the text alive until SetData has returned; a pointer into a temporary
    // would already be dangling by then.
    const std::string t0 = ScriptTools::GetDesignation(m_iRoleId, 0);
    const std::string t1 = ScriptTools::GetDesignation(m_iRoleId, 1);
    const std::string t2 = ScriptTools::GetDesignation(m_iRoleId, 2);
    // SetData may run a script that deletes the item, so it is held here and asked again whether
    // it is destroyed before the second call.
    script::VREFT<Item> keep(designationItem());
    if (!keep)
        return;
    script::ARGS args(t0.c_str());
    args.add(t1.c_str());
    args.add(t2.c_str());
    keep->fun("SetData", args);
    if (m_iRoleDefId < 100 && !keep->isDestroyed())
        keep->setSrc("");
}

// Column 20 stands for the titles and column 3 for the name; other columns are ignored. The row
// argument is not needed, as the panel registers with m_svpRow alone.
void GamingRoleInfo::OnFieldDataChang(TBDATA::CDBRow*, int field)
{
    if (field == 20)
        RefreshDesignation();
    else if (field == 3)
        ShowName();
}

bool GamingRoleInfo::SetTag(int index)
{
    Item* tag = tagItem();
    if (!tag)
        return false;
    // An index out of range is also the way to hide the tag, so false is the normal answer to such
    // a request: SetTag(-1) hides it and returns false.
    if (index < 0 || index >= kTags || size_t(index) >= m_tags.size())
    {
        tag->setVisible(false);
        return false;
    }
    // Path and file name are joined with nothing between them, so the path must bring its own
    // separator: "tags/" and "a.x" give "tags/a.x". The source is set before the tag is made
    // visible, so it does not appear with its former model.
    tag->setSrc((m_strTagPath + m_tags[size_t(index)].model).c_str());
    tag->setVisible(true);
    return true;
}

bool GamingRoleInfo::SetTagData(int index, const std::string& modelName, const std::string& data)
{
    if (index < 0 || index >= kTags || size_t(index) >= m_tags.size())
        return false;
    // Only the table changes. A tag already on display keeps its source until SetTag is called
    // again.
    m_tags[size_t(index)] = Tag{modelName, data};
    return true;
}

// Acts only when alpha crosses 0.1. From shown, 0.05 sets the flag to 0 and tells the page; a
// following 0.02 changes nothing and returns, so frequent calls do not run the script each time.
void GamingRoleInfo::SetAlpha(float alpha)
{
    if (alpha < 0.1f && m_bAlphaShow == 1)
        m_bAlphaShow = 0;
    else if (alpha >= 0.1f && m_bAlphaShow == 0)
        m_bAlphaShow = 1;
    else
        return;
    script::VREFT<GamingRoleInfo> keep(this);
    SetIntVar("_alphashow", m_bAlphaShow);
    scriptprc("SetShow");
}

// Gives the point above the head and the camera's eye data, which both paint and OnUpdate work
// from. On null the anchor must not be used: it is untouched when there is no model, and filled
// when only the camera is missing.
const k3d::_Camera* GamingRoleInfo::Sample(K3Vector3& anchor) const
{
    LM3D_RenderAble* m = model();
    if (!m)
        return nullptr;
    // Built from its parts: a copy of a vector half rewritten in memory
    // would wait for the rewrite.
    const K3Vector3 pos = m->get_Pos();
    anchor = K3Vector3(pos.x, pos.y + (kHeadHeight + m_fHeadOffset), pos.z);
    DisplayMap* display = DisplayMap::GetInstance();
    LM3D_Camera* camera = display ? display->get_Camera() : nullptr;
    return camera ? camera->get_Eye() : nullptr;
}

// The camera counts as much as the role, because a role standing still moves on the screen when
// the view turns. The comparison is with the last projection and not the last frame, so slow drift
// adds up: at 0.00004 a frame the third frame passes the limit.
bool GamingRoleInfo::Moved(const K3Vector3& anchor, const K3Vector3& eye, const K3Vector3& at) const
{
    return !(near(anchor, m_lastAnchor) && near(eye, m_lastEye) && near(at, m_lastAt));
}

// Measured from the anchor above the head, not from the model's own position. Paint calls this for
// a panel being drawn and OnUpdate for a hidden one.
void GamingRoleInfo::DistanceRule(const K3Vector3& anchor, const K3Vector3& eye)
{
    // The distance truncated to whole units is at most kShowDistance exactly
    // when the squared distance is below (kShowDistance + 1)²: the root is
    // correctly rounded and the bound is exact. A distance that is not
    // finite hides the panel.
    const double dx = double(anchor.x) - eye.x, dy = double(anchor.y) - eye.y, dz = double(anchor.z) - eye.z;
    // With a kShowDistance of 100 the bound is 10201: a distance of 100.9 squares to about 10181
    // and still shows, while 101 reaches the bound and hides.
    constexpr double kBound = double(kShowDistance + 1) * double(kShowDistance + 1);
    const int show = dx * dx + dy * dy + dz * dz < kBound ? 1 : 0;
    if (show != m_bDisShow)
        TellDisShow(show);
}

void GamingRoleInfo::TellDisShow(int show)
{
    // Only a change calls the page, which may delete the panel.
    script::VREFT<GamingRoleInfo> keep(this);
    // Stored before the script runs, so a distance check started from inside it finds the new
    // state and does not raise the event again.
    m_bDisShow = show;
    scriptprc("SetDisShow", script::ARGS(long(show)));
}

// Placement is done as part of drawing, and only after the role or the camera has moved: the new
// points are kept, the head is projected, the panel moved, its depth passed on and the distance
// judged, and then the base class draws.
void GamingRoleInfo::paint(Graphics* g)
{
    K3Vector3 anchor;
    const k3d::_Camera* camera = Sample(anchor);
    if (camera && Moved(anchor, camera->m_vEye, camera->m_vLookAt))
    {
        // Copied so that the distance is judged from the same eye that is remembered, whatever the
        // calls in between do.
        const K3Vector3 eye = camera->m_vEye;
        m_lastAnchor.x = anchor.x;
        m_lastAnchor.y = anchor.y;
        m_lastAnchor.z = anchor.z;
        m_lastEye = eye;
        m_lastAt = camera->m_vLookAt;
        // The vector goes in as a world point and comes back as the screen position, with the
        // depth in z.
        D3DXVECTOR3 screen(anchor.x, anchor.y, anchor.z);
        WorldToScreenPos(&screen, *camera);
        ++m_nProjections;
        // Compared with the position last taken, not the last one projected: after a shift of 0.4
        // the panel stays, and after another 0.4 the sum of 0.8 moves it once. This keeps the
        // panel from trembling.
        if (std::fabs(screen.x - m_lastScreen[0]) > kMoveThreshold ||
            std::fabs(screen.y - m_lastScreen[1]) > kMoveThreshold)
        {
            // A head behind the camera or far off projects to huge values:
            // the conversion saturates; a value that is not finite moves
            // nothing.
            const std::optional<int> x =
                smallmap::TruncPixel(double(screen.x) + 0.2 - double(getWidth() / 2));
            // x is centred and y raised by the offset. A head at x 400.5 under a panel 121 wide
            // gives 400.5 + 0.2 - 60 = 340.7, cut to 340; the half width is a whole number.
            const std::optional<int> y = smallmap::TruncPixel(double(screen.y) + 0.2 - double(m_iUpOffset));
            if (x && y)
            {
                setPos(*x, *y);
                // The exact projection is kept, not the cut pixel, so the next threshold test
                // carries no rounding. When a conversion failed the old values stay and so does
                // the panel.
                m_lastScreen[0] = screen.x;
                m_lastScreen[1] = screen.y;
                m_lastScreen[2] = screen.z;
            }
        }
        // Passed on even when the panel did not move on the screen: a role walking straight away
        // from the camera changes little but its depth.
        if (Layer* l = layer())
            l->setZ(screen.z);
        // Comes last because it may raise SetDisShow, whose script may delete the panel. That is
        // why the base drawing below first asks whether the panel is destroyed.
        DistanceRule(anchor, eye);
    }
    // A panel whose page gave it nothing to draw yet costs no origin or
    // clip changes.
    if (!isDestroyed() && !paintToDrawsNothing())
        Item::paint(g);
}

void GamingRoleInfo::OnUpdate(unsigned long count)
{
    // A visible panel is left to paint, which applies the same rule.
    if (!isVisible() && model())
    {
        // A panel hidden by distance comes back without being painted.
        K3Vector3 anchor;
        const k3d::_Camera* camera = Sample(anchor);
        // The last points are read but not stored here. They belong to paint, which must still see
        // a move and place the panel once it is visible again.
        if (camera && Moved(anchor, camera->m_vEye, camera->m_vLookAt))
            DistanceRule(anchor, camera->m_vEye);
    }
    Item::OnUpdate(count);
}

const script::MemberTable& GamingRoleInfo::scriptMemberTable()
{
    using M = script::Members<GamingRoleInfo>;
    using script::MemberArgs;
    using script::Ret;
    // SetText and SetDesignation only store their items; name and titles are sent when the role is
    // read, so a page should hand over the items before it calls SETBODYID.
    static const script::MemberTable t = script::MemberTable::make<GamingRoleInfo, Item>({
        M::method("SETBODYID",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      r.InitByRoleId(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) the role shown: its rows, settings, head height, name and titles"),
        M::method("SetText",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      r.m_text = ksc::ItemArgument(a, 0);
                      return Ret::ok();
                  })
            .doc("(item) the name's item, told SetDataT(name)"),
        M::method("SetDesignation",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      r.m_designation = ksc::ItemArgument(a, 0);
                      return Ret::ok();
                  })
            .doc("(item) the titles' item, told SetData(title 0, title 1, title 2)"),
        M::method("SetBindObj",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::ScriptObject* o = a.object(0);
                      // The query's result is held in asModel until BindRenderable has taken its
                      // own reference. An object that is no model ends as a null, which
                      // BindRenderable refuses.
                      VREF asModel = o ? o->QueryInterface("LM3D_RenderAble") : VREF();
                      r.BindRenderable(dynamic_cast<LM3D_RenderAble*>(asModel.get()));
                      return Ret::ok();
                  })
            .doc("(model) the character's model, whose position is the anchor; nothing usable keeps the last"),
        M::method("SetPath",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      r.m_strTagPath = std::string(a.text(0));
                      return Ret::ok();
                  })
            .doc("(text) put before a tag model's file name"),
        M::method("SetTagModel",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      r.m_tag = ksc::ItemArgument(a, 0);
                      return Ret::ok();
                  })
            .doc("(item) the tag's item"),
        M::method("SetCaptainModel",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      r.m_captain = ksc::ItemArgument(a, 0);
                      return Ret::ok();
                  })
            .doc("(item) the captain mark's item"),
        M::method("SetTag",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return r.SetTag(int(a.toLong(0))) ? Ret::ok() : Ret::err();
                  })
            .doc("(index 0 to 4) shows that tag model; another index hides the tag and fails"),
        M::method("SetTagData",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const long index = a.toLong(0);
                      const std::string modelName(a.text(1));
                      const std::string data(a.text(2));
                      return r.SetTagData(int(index), modelName, data) ? Ret::ok() : Ret::err();
                  })
            .doc("(index 0 to 4, model file, data) one tag of the table"),
        M::method("SetCaptain",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // A panel without a captain item is not an error; the call still succeeds.
                      if (Item* c = r.captainItem())
                          c->setVisible(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(flag) shows or hides the captain mark"),
        M::method("SetBoneBind",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      r.m_strBoneName = std::string(a.text(0));
                      // The whole setup runs again for the same id, page events included.
                      r.InitByRoleId(r.roleId());
                      return Ret::ok();
                  })
            .doc("(bone name) kept; the role is read again"),
        M::method("GamingRoleInfo_GetConfigShow",
                  [](GamingRoleInfo& r, MemberArgs&)
                  {
                      r.GetConfigShow();
                      return Ret::ok();
                  })
            .doc("() the display rule again (_configshow, SetShow and the colour)"),
        M::method("setUpV",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Takes effect at the next projection that moves the panel, not at once.
                      r.m_iUpOffset = int(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(pixels) how far the panel stands above the projected head"),
        M::method("SetLayer",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::ScriptObject* o = a.object(0);
                      VREF asLayer = o ? o->QueryInterface("Layer") : VREF();
                      // Something that is not a layer clears the member, unlike SetBindObj, where
                      // the last model stays.
                      r.m_layer = dynamic_cast<Item*>(asLayer.get());
                      return Ret::ok();
                  })
            .doc("(layer) given the projected depth at each placement"),
        M::method("SetCamerMode",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::ARGS args;
                      // Every argument is passed on in order, not just the one the count test asks
                      // for.
                      for (int i = 0; i < a.count(); ++i)
                          args.add(a.value(i).get());
                      r.scriptprc("ChangeCam", args);
                      return Ret::ok();
                  })
            .doc("(any) passed to the page's ChangeCam"),
        M::method("SetMapType",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::ARGS args;
                      for (int i = 0; i < a.count(); ++i)
                          args.add(a.value(i).get());
                      r.scriptprc("scr_SetMapType", args);
                      return Ret::ok();
                  })
            .doc("(any) passed to the page's scr_SetMapType"),
        M::method("SetStallFocus",
                  [](GamingRoleInfo& r, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const long id = a.toLong(0);
                      const long flag = a.toLong(1);
                      // A panel with another id does nothing and still succeeds, so a caller can
                      // tell several panels the same thing.
                      if (id == r.roleId())
                          r.scriptprc("scr_SetStallFocus", script::ARGS(flag));
                      return Ret::ok();
                  })
            .doc("(role id, flag) the page's scr_SetStallFocus(flag) when the id is this panel's"),
        M::event("SetShow", "() raised on the item: show or hide by _configshow and _alphashow"),
        M::event("SetDisShow", "(0 or 1) raised on the item when the role passes 100 units from the camera"),
        M::event("SetSelfColor", "() raised on the item: the player's own colours"),
        M::event("SetPlayerColor", "() raised on the item: another player's colours"),
        M::event("SetNPCColor", "() raised on the item: an NPC's colours"),
        M::event("SetMonsterColor", "() raised on the item: a monster's colours"),
        M::event("SetSelf", "() raised on the item when it stands beside the player's own character"),
        M::event("SetId", "(role id) raised on the item by SETBODYID"),
    });
    return t;
}
