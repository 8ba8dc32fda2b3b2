#pragma once
// The word filter's script classes.
//
// StrFilter ("DirtyFilter", "StrFilter"): a dictionary of bad words and
// their replacements, filled from dictionary files or word by word, with
// which scripts filter, test and search texts. Every object has its own
// dictionary; objects made from a prototype start empty.
// DoubleTrans ("EncryptStr", "DoubleTrans"): an item with nothing of its
// own; every call and property goes to Item.
#include <memory>
#include <string>
#include <vector>

#include "TransformAndZip/transforms.h"
#include "item.h"
#include "scrivomembers.h"
#include "wordsieve_api.h"

class xmem;

class WORDSIEVE_API StrFilter : public Item
{
    LUMO_SCRIPT_CLASS(StrFilter, "StrFilter", Item, Item)
    SCRIVO_MEMBER_TABLE(StrFilter, Item)

public:
    StrFilter();
    ~StrFilter() override;

    // Appends the filtered text to out; a negative length means the text's
    // bytes and its terminating zero, another length must not pass the
    // text's end. False for a null text.
    bool Trans(const char* text, int length, xmem& out);
    // Whether filtering changes the text.
    bool CanTrans(const char* text);
    // "Trans": the filtered text as a new text value ("" when nothing came).
    script::CFUNRESULT TransForSrcipt(const char* text);
    // Stores the word with itself as its replacement; an empty word stores
    // nothing.
    void AddFindWord(const char* word);
    // The listed words found in the text, as the text spells them.
    std::vector<std::string> FindKey(const char* text);
    // Loads a dictionary file (formats 1 to 4); a missing file or another
    // format stores nothing.
    void AddWordSieveFile(const char* path, int format);

    bool caseFolding() const { return m_noCase; }
    void setCaseFolding(bool on) { m_noCase = on; }
    const TransformS& dictionary() const { return *m_dict; }

private:
    bool m_noCase = false;
    std::unique_ptr<TransformS> m_dict;
};

class WORDSIEVE_API DoubleTrans : public Item
{
    LUMO_SCRIPT_CLASS(DoubleTrans, "DoubleTrans", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(DoubleTrans, Item)

public:
    DoubleTrans() = default;
};
