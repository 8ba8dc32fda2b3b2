#pragma once
// ksNeSimple ("KsNeSimple"): a simple object (ksObjEx) with a look of its
// own, a frame model or a particle effect named by its kind's npcsimple row
// of npcdef.mdb, built under the object's body before the rows and the
// physics are set up. Among the players registered in the logic map, the
// client whose player has the smallest role id sends the positions of these
// objects ("SyncPose"); the other clients apply what the server passes on.
// The model and texture folders are the run's (InitComCfg), forgotten at
// its end. Main thread only.
#include <string>

#include "game/npc/ksobjex.h"

class ksNeSimple : public ksNpcEx
{
    LUMO_SCRIPT_CLASS(ksNeSimple, "ksNeSimple", ksNpcEx, ksNpcEx)
    SCRIVO_MEMBER_TABLE(ksNeSimple, ksObjEx)

public:
    ksNeSimple() = default;

    bool IsPoseOwner() override;
    // Builds the model of the kind's npcsimple row; false without the row
    // or when the model cannot be built.
    bool PrepareInit(const char* tail, size_t tailLength) override;
    // A child of the parent of the class the file's extension names ("k3f"
    // a frame model, "k3p" a particle effect), its source in the model
    // folder and its textures in the texture folder's sub-folder; false for
    // another extension or when no item could be made.
    bool CreateModel(const char* file, const char* textureFolder, const char* shader);

    // Both folders take the text; a folder keeps its text when the new one
    // is longer than kFolderMax characters.
    static void InitComCfg(const char* text);
    static const std::string& ModelFolder();
    static const std::string& TextureFolder();
    static constexpr size_t kFolderMax = 259;
};
