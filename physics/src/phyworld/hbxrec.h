#pragma once
// CHBxRec ("HitBoxRec"): records the hit boxes of the worlds around it into
// a file and plays such a file back, as time goes by or frame by frame,
// through the common library's recorder manager. A recorded world that is
// not there at playback is made anew under this item's parent.
#include "item.h"
#include "objrecorder.h"
#include "scrivomembers.h"

class CHBxRec : public Item, public ObjRecorderFactory
{
    LUMO_SCRIPT_CLASS(CHBxRec, "CHBxRec", Item, Item)
    SCRIVO_MEMBER_TABLE(CHBxRec, Item)

public:
    CHBxRec();
    ~CHBxRec() override;

    void OnUpdate(unsigned long tick) override;
    // An item of the script class under the parent, or null.
    Item* Create(const char* className) override;

    ObjRecorderMgr& Manager() { return m_manager; }

private:
    ObjRecorderMgr m_manager;
};
