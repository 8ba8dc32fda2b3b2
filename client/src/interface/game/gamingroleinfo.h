#pragma once
// GamingRoleInfo ("GamingRoleInfo"): the 2D panel that floats above one
// character of the 3D scene (name, titles, tag, captain mark). Its own page
// draws the contents; the class places the panel each frame above the
// character model's head as the current display map's camera sees it, and
// decides when it is shown: by the player's settings and the kind of role
// ("_configshow"), by the model's transparency ("_alphashow", through
// RoleInfoInterface) and by distance to the camera ("SetDisShow"). It
// follows the role's rolesvp row for the name and the titles.
//
// The partner items (text, designation, tag, captain, layer) and the bound
// model are held counted and read through the item tree's destroyed test:
// a deleted partner reads as none.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "k3matrix.h"
#include "gamelib/action/ksaction.h" // RoleInfoInterface
#include "scrivomembers.h"
#include "tbdata.h"

class Layer;
class LM3D_RenderAble;
namespace k3d
{
class _Camera;
} // namespace k3d

class GamingRoleInfo : public Item, public TBDATA::CDBEvent, public RoleInfoInterface
{
    LUMO_SCRIPT_CLASS(GamingRoleInfo, "GamingRoleInfo", Item, Item)
    SCRIVO_MEMBER_TABLE(GamingRoleInfo, Item)

public:
    static constexpr int kTags = 5;
    static constexpr int kShowDistance = 100;
    static constexpr float kHeadHeight = 1.75f;

    GamingRoleInfo() = default;
    ~GamingRoleInfo() override = default;

    // RoleInfoInterface for its id; nothing else.
    int QueryInterface2(uint64_t id, void** out) override;
    void OnCreat() override;
    void OnCreated() override {}
    bool OnDelete() override;
    void paint(Graphics* g) override;
    // Item2D's own, kept so: paint leaves out the base paint when that
    // paintTo would draw nothing.
    void paintTo(Graphics* g) final { Item::paintTo(g); }
    void OnUpdate(unsigned long count) override;
    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;
    void SetAlpha(float alpha) override;

    // Stores a model that is not null; whether it did.
    virtual bool BindRenderable(LM3D_RenderAble* model);

    void InitByRoleId(int32_t roleId);
    void GetConfigShow();
    void RefreshDesignation();
    // False (and the tag hidden) for an index outside 0 to 4.
    bool SetTag(int index);
    bool SetTagData(int index, const std::string& model, const std::string& data);

    int32_t roleId() const { return m_iRoleId; }
    int32_t definitionId() const { return m_iRoleDefId; }
    float headOffset() const { return m_fHeadOffset; }
    bool holdsRow() const { return bool(m_svpRow); }
    // Projections made so far (the change test skips them for still scenes).
    uint64_t projections() const { return m_nProjections; }

    Item* textItem() const { return live(m_text); }
    Item* designationItem() const { return live(m_designation); }
    Item* tagItem() const { return live(m_tag); }
    Item* captainItem() const { return live(m_captain); }
    LM3D_RenderAble* model() const;
    Layer* layer() const;

    // Read by every frame's paint, beside the fields below that it reads.
    int m_iUpOffset = 0;

private:
    struct Tag
    {
        std::string model, data;
    };
    static Item* live(const script::VREFT<Item>& p) { return p && !p->isDestroyed() ? p.get() : nullptr; }
    // The anchor and the display map camera's engine camera; null without a
    // model, a display map or its camera.
    const k3d::_Camera* Sample(K3Vector3& anchor) const;
    bool Moved(const K3Vector3& anchor, const K3Vector3& eye, const K3Vector3& at) const;
    inline void DistanceRule(const K3Vector3& anchor, const K3Vector3& eye);
    void TellDisShow(int show);
    void SetIntVar(const char* name, long value);
    void ShowName();

    // What every frame's paint reads, side by side.
    script::VREFT<Item> m_model;
    // The bound model as it was given (m_model holds it counted), so the
    // frame's paint casts nothing.
    LM3D_RenderAble* m_modelFace = nullptr;
    float m_fHeadOffset = 0;
    int m_bDisShow = 1;
    K3Vector3 m_lastAnchor{0, 0, 0}, m_lastEye{0, 0, 0}, m_lastAt{0, 0, 0};
    float m_lastScreen[3] = {0, 0, 0};
    uint64_t m_nProjections = 0;
    script::VREFT<Item> m_layer;

    script::VREFT<Item> m_text, m_designation, m_tag, m_captain;
    int32_t m_iRoleId = -1;
    int32_t m_iRoleDefId = -1;
    xref<TBDATA::CDBRow> m_svpRow;
    std::vector<Tag> m_tags;
    int m_bIsSelf = 0;
    int m_bAlphaShow = 1;

public:
    std::string m_strTagPath;
    std::string m_strBoneName;
};
