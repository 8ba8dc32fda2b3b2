#pragma once
// Footprints. FootPrintMgr ("FootPrintMgr") places one item of the current
// area's footprint class per step that the action manager reports, turned
// onto the ground; the area's class is column 7 of its "mapareadef" row
// (empty: no footprints). FootPrintBase ("FootPrintBase") is the footprint
// item: a static model that stays until its time ("SetDisTime", 0 = never),
// then loses 16 of alpha per frame and deletes itself on the frame that
// leaves alpha 15. Main thread only.
#include <cstdint>
#include <deque>
#include <string>

#include "item.h"
#include "lm3dfmodel.h"
#include "sceneinterface.h"
#include "scrivomembers.h"

class FootPrintBase : public LM3D_FModel
{
    LUMO_SCRIPT_CLASS(FootPrintBase, "FootPrintBase", LM3D_FModel, LM3D_FModel)
    SCRIVO_MEMBER_TABLE(FootPrintBase, LM3D_FModel)

public:
    FootPrintBase();
    ~FootPrintBase() override;

    void OnCreated() override;
    void OnUpdate(unsigned long tick) override;

    uint32_t GetDisappearTime() const { return m_nDisappearTime; }

private:
    uint32_t m_nDisappearTime = 0;
};

class FootPrintMgr : public Item, public SceneInterface
{
    LUMO_SCRIPT_CLASS(FootPrintMgr, "FootPrintMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(FootPrintMgr, Item)

public:
    FootPrintMgr();
    ~FootPrintMgr() override;

    int QueryInterface2(uint64_t id, void** out) override;
    bool OnDelete() override;

    void CreateFootPrint(const D3DXQUATERNION& rotation, D3DXMATRIX& foot, int, int) override;
    void SetAreaAutoId(int areaId) override;

    const std::string& GetFootprintClass() const { return m_strClass; }
    const std::deque<script::VREFT<Item>>& GetFootprints() const { return m_footprints; }

private:
    std::deque<script::VREFT<Item>> m_footprints;
    std::string m_strClass;
};
