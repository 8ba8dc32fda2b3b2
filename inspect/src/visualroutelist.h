#pragma once
// VisualRouteList: a route list a client keeps across frames. Its drawing
// item draws it every frame: a magenta double pyramid 0.2 high over each
// point and a segment from each point to the next. When the drawing item
// goes first, the list loses its owner: it draws nothing from then on and
// Release still frees it.
#include <vector>

#include "inspectkitimp.h"

class VisualRouteList : public IVisualRouteList, public IVisualObj
{
public:
    static constexpr uint32_t kColor = 0xFFFF00FFu;

    // Made only by the drawing item's CreateVisualRouteList.
    static VisualRouteList* Create(InspectKitImp* owner);

    void Release() override;
    void SetPoints(const D3DXVECTOR3* points, uint32_t count, uint8_t set) override;
    uint32_t GetCount() override { return static_cast<uint32_t>(m_Points.size()); }
    D3DXVECTOR3 PopFront() override;
    D3DXVECTOR3 PopBack() override;
    void PushFront(const D3DXVECTOR3& point) override;
    void PushBack(const D3DXVECTOR3& point) override;
    void Clear() override { m_Points.clear(); }
    void SetShow(uint8_t show) override { m_bShow = show; }

    void Draw() override;

    InspectKitImp* get_Owner() const { return m_pOwner; }
    // The drawing item is going.
    void LoseOwner() { m_pOwner = nullptr; }
    const std::vector<D3DXVECTOR3>& get_Points() const { return m_Points; }
    uint8_t get_Show() const { return m_bShow; }

private:
    explicit VisualRouteList(InspectKitImp* owner) : m_pOwner(owner) {}
    ~VisualRouteList() = default;

    std::vector<D3DXVECTOR3> m_Points;
    uint8_t m_bShow = 0;
    InspectKitImp* m_pOwner;
};
