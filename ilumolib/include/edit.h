#pragma once
// Edit: the input box ("Edit"). A Text that is editable, captures the mouse,
// drags itself and takes keys and characters only while it has the focus and
// is the process's key item Text::KEYCHARITEM. Other libraries derive their
// input boxes from it, so its members are exported.
#include "text.h"

class LUMO2_API Edit : public Text
{
    LUMO_SCRIPT_CLASS(Edit, "Edit", Text, Text)
    // "hot" (focus and the key item) and "readonly"; the rest is Text's.
    SCRIVO_MEMBER_TABLE(Edit, Text)

public:
    Edit();
    ~Edit() override = default;

    void OnCreated() override;
    bool IsEdit() override { return true; }
    // Navigation and deletion keys go to the text; whether the key was taken.
    bool OnKeyDown(int key) override;
    // Characters go to the text's typing step; whether it was taken.
    bool OnKeyChar(int character) override;

    // Takes the focus and the key item from the siblings (true), or sets
    // the focus alone (false, or without a parent).
    void setHot(bool on);
};
