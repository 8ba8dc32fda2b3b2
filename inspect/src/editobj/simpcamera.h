#pragma once
// SimpCamera ("simpcam"): the simple editor camera. A page gives it a 3D
// camera ("setcam"), a data definition item ("setdatadef") and its
// variables ("seteditor" name, type, editor class); the variable "pos" gets
// a value of its type and an editor item of its class as a child, loaded
// with the camera's position, and every change made through the editor
// moves the camera. A value named "pos" follows the camera's position,
// "dir" its direction; their type must hold three floats (a smaller one is
// left alone). Main thread only.
#include "editableobj.h"
#include "item.h"

class LM3D_Camera;
class GmlDataDef;

class SimpCamera : public Item, public IEditableObj
{
    LUMO_SCRIPT_CLASS(SimpCamera, "SimpCamera", Item, Item)
    SCRIVO_MEMBER_TABLE(SimpCamera, Item)

public:
    SimpCamera();
    SimpCamera(const SimpCamera&) = delete;
    SimpCamera& operator=(const SimpCamera&) = delete;
    ~SimpCamera() override;

    // ---- IEditableObj ----
    void SyncData(bool toData, INodeData* value) override;
    void Refresh() override {}
    // A child item of the class; null (and nothing left behind) when the
    // class is not a data control.
    IDataControl* CreateEditor(const char* className) override;

    // ---- the item ----
    // A camera set already moves to (0, 3, -11), and a value made already
    // is loaded from it again.
    void OnCreated() override;
    bool OnDelete() override { return Item::OnDelete(); }

    // Null clears. A camera deleted later counts as none.
    void SetCamera(LM3D_Camera* camera);
    // The item's table; null clears.
    void SetDataDefItem(GmlDataDef* item);
    LM3D_Camera* get_Camera() const;

private:
    // Counted, so that a camera or table deleted by the page leaves
    // nothing dangling here.
    script::VREFT<LM3D_Camera> m_pCamera;
    script::VREF m_pDataDefItem;
};
