#pragma once
// ChatStringProcess ("ChatStringProcess"): turns one chat message into the
// markup a chat frame appends. The word filter, the faces of CHAT_BROW and
// the item links are done here (chatline.h); the page's procedures
// "ComposeFront", "ComposeLink", "DiposeForFrame" and "ComposeEnd" give the
// look. Lines come from other players: without "DiposeForFrame" a plain
// piece is escaped, so it can never create items in the frame.
#include <string>

#include "chatline.h"
#include "item.h"
#include "scrivomembers.h"

class ChatStringProcess : public Item
{
    LUMO_SCRIPT_CLASS(ChatStringProcess, "ChatStringProcess", Item, Item)
    SCRIVO_MEMBER_TABLE(ChatStringProcess, Item)

public:
    ChatStringProcess() = default;
    ~ChatStringProcess() override = default;

    // Takes the window's "g_DirtyFilter_Chat" once.
    void OnCreated() override;
    // Lets go of the filter: it lives in the window, which holds this object.
    bool OnDelete() override;

    // The whole conversion of ChangeStringToAppendHtml: kind (argument 1),
    // the message (3) and the front's arguments (1, 4, 5, 6, 7, 9, 10).
    struct FrontArgs
    {
        long kind = 0;
        long a4 = 0;
        std::string a5, a6, a7;
        long a9 = 0, a10 = 0;
    };
    std::string Convert(const FrontArgs& front, std::string message);

    const ksc::chat::FaceTable& faces() const { return m_faces; }

private:
    void takeFilter();
    void loadFaces();

    script::VREF m_filter;
    bool m_filterTaken = false;
    ksc::chat::FaceTable m_faces;
};
