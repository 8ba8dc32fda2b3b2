#pragma once
// EffFillMdb ("EffFillMdb"): the designers' tool that appends effect rows.
// Its writers add rows to subeffect_main, subeffect_bind and
// subeffect_transform of k_g_clinet.mdb and the state effect and sound
// scripts to effsndDef of a named database; each looks for an equal row
// first (and reports it instead of writing twice), takes the first free key
// at or above the row count, fills the row, tells the table's listeners,
// stores the row into the database file and runs "OnFootOk". The preload
// tool fills eff_preload of id.mdb from a list of effect names, following
// each model into its materials' textures, and writes one preload script
// per group. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class EffFillMdb : public Item
{
    LUMO_SCRIPT_CLASS(EffFillMdb, "EffFillMdb", Item, Item)
    SCRIVO_MEMBER_TABLE(EffFillMdb, Item)

public:
    EffFillMdb() = default;
    ~EffFillMdb() override = default;

    void OnCreated() override;

    void WriteEffSnd(const char* db, int ownerId, float time, const char* script, int kind);
    int WriteEffMain(const char* file, const char* kind, const char* third, int delay, int life, const char* note);
    int WriteEffBind(const char* bone, const char* bone2, int type, int part);
    int WriteEffTrans(const float values[9]);

    void ProcessPreLoad(const char* listFile, int group, const char* root);
    void ProcessPreLoad_File(const std::string& file, int group, const std::string& root);
    int ProcessPreLoad_FindAndWrtMdb(const char* file, int group, const char* folder, int kind);
    // The texture names of a model file's materials (8 per material), then
    // its "ColorFile", "TextureFile" and "Texture"; a file that cannot be
    // read, or holds a value of the wrong type, gives the three empty names.
    static void LoadSkin(const char* path, std::vector<std::string>& names);
    void ProcessPreLoad2(const char* prefix);

private:
    struct RowWrite;
    int WriteRow(const RowWrite& w);

    std::vector<xref<TBDATA::CDBTable>> m_tables;
    // Rows this tool made: a made row of an in-memory table leaves it with
    // its last reference, and later writes must still see it.
    std::vector<xref<TBDATA::CDBRow>> m_madeRows;
};
