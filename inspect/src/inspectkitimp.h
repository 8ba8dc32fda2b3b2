#pragma once
// InspectKitImp ("inspectkit"): the debug-drawing service. A render-able a
// debug page places in a 3D scene. Between two draws it buffers the line
// segments clients submit (with their route lists, drawn into the same
// buffer first) and draws them all when the scene renders it, with fog,
// blending and lighting off, in as few line-list calls as the device
// allows; then the buffer is empty again. Lines submitted while the scene
// does not draw the item are dropped at the next update, so nothing piles
// up. The vertex array keeps its largest size: once it has grown, a frame
// allocates nothing.
//
// One item is the service at a time: the first created (while enabled); a
// second one deletes itself on creation. Main thread only.
#include <cstdint>
#include <vector>

#include "inspectkit.h"
#include "lm3drenderable.h"
#include "qfxstring.h"

class VisualRouteList;

// What the drawing item draws every frame, before its lines.
class IVisualObj
{
public:
    virtual void Draw() = 0;

protected:
    ~IVisualObj() = default;
};

class InspectKitImp : public LM3D_RenderAble, public InspectKit
{
    // Class questions other than its own name go to Item's answers; members
    // other than its own to the render-able's.
    LUMO_SCRIPT_CLASS(InspectKitImp, "InspectKitImp", Item, Item)
    SCRIVO_MEMBER_TABLE(InspectKitImp, LM3D_RenderAble)

public:
    // Position and diffuse colour: the fixed-function format of the draw.
    struct LineVertex
    {
        float x, y, z;
        uint32_t color;
    };
    static_assert(sizeof(LineVertex) == 16);
    static constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

    InspectKitImp();
    InspectKitImp(const InspectKitImp&) = delete;
    InspectKitImp& operator=(const InspectKitImp&) = delete;
    ~InspectKitImp() override;

    // ---- InspectKit ----
    IVisualRouteList* CreateVisualRouteList() override;
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t argb) override;
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max, uint32_t argb) override;
    void Clear() override;

    // ---- the item ----
    // Becomes the service when none is registered and it is enabled; a
    // second item deletes itself.
    void OnCreated() override;
    // Stops being the service and lets go of its route lists.
    bool OnDelete() override;
    // Drops the lines of a frame that was not drawn.
    void OnUpdate(unsigned long tick) override;
    void paint(Graphics* g) override;
    // Route lists, then the buffered lines; the buffer is empty afterwards.
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    // The full box: the scene never culls the item.
    const K3RadiusBox3& get_BoundBox() const override;

    // ---- added operations ----
    // Appends unless it is there already.
    virtual void AddVisualObj(IVisualObj* obj);
    // The last entry takes the removed one's place; an unknown one changes
    // nothing.
    virtual void RemoveVisualObj(IVisualObj* obj);

    // A route list of this item's being released.
    void ForgetRouteList(VisualRouteList* list);

    // The registered service's item, null when there is none.
    static InspectKitImp* Registered();

    // ---- what the members and tests read ----
    const qfx_singlebyte::XString& get_LineClass() const { return m_strLineClass; }
    int get_InitLineNum() const { return m_nInitLineNum; }
    int get_InitTextNum() const { return m_nInitTextNum; }
    bool get_Enabled() const { return m_bEnabled; }
    void set_Enabled(bool on);
    int get_LineVertexCount() const { return m_nLineVertexCount; }
    const std::vector<LineVertex>& get_Vertices() const { return m_Vertices; }
    const std::vector<IVisualObj*>& get_Visuals() const { return m_Visuals; }
    size_t get_RouteListCount() const { return m_RouteLists.size(); }

private:
    // The buffered lines in line-list calls of at most the device's
    // primitive limit, with the states they need put back afterwards.
    void DrawLines(k3d::_Device* device);
    void Unregister();
    void DetachRouteLists();

    // Nothing fills the text pool; Clear still hides what is past the part
    // in use.
    std::vector<Item*> m_TextPool;
    int m_nTextInUse = 0;
    qfx_singlebyte::XString m_strLineClass;
    int m_nInitLineNum = 100;
    int m_nInitTextNum = 100;
    std::vector<LineVertex> m_Vertices;
    int m_nLineVertexCount = 0;
    bool m_bUpdatePending = false;
    std::vector<IVisualObj*> m_Visuals;
    bool m_bEnabled = true;
    bool m_bDeleted = false;
    // The route lists made here and not yet released; told when this item
    // goes so that they stop drawing into it.
    std::vector<VisualRouteList*> m_RouteLists;
};
