#pragma once
// Two small script classes: LoadFile ("LoadFile") reads a whole file through
// the file library and traces its size and byte sum, to check that a file
// can be read; ReferencesPaint ("ReferencesPaint") shows another item a
// second time, at its own place, with its own transparency and clipping.
#include <cstdint>

#include "item.h"
#include "ixleaf.h"
#include "xobject.h"

class LUMO2_API LoadFile : public Item
{
    LUMO_SCRIPT_CLASS(LoadFile, "LoadFile", Item, Item)
    SCRIVO_MEMBER_TABLE(LoadFile, Item)

public:
    LoadFile() = default;
    ~LoadFile() override;

    // Opens the name, keeps the file and traces its size and the sum of its
    // bytes (each a signed 8-bit value).
    void setSrc(const char* name) override;
    // Releases the file; true. Only this step runs: the item stays in the
    // tree.
    bool del() override;

    ixleaf* getFile() const { return m_file.get(); }

private:
    xref<ixleaf> m_file;
};

class LUMO2_API ReferencesPaint : public Item
{
    LUMO_SCRIPT_CLASS(ReferencesPaint, "ReferencesPaint", Item, Item)
    SCRIVO_MEMBER_TABLE(ReferencesPaint, Item)

public:
    ReferencesPaint() = default;
    ~ReferencesPaint() override;

    // The item drawn after this one's own content; null for none.
    void References(Item* item);
    Item* getReferenced() const { return m_ref.get(); }
    // Releases the reference and allows the deletion.
    bool OnDelete() override;
    // Its own content, then the referenced item at this item's place. While
    // it is painting, a second paint of it (a reference to itself or to an
    // ancestor) draws nothing; a destroyed referenced item is released and
    // not drawn.
    void paint(Graphics* g) override;

private:
    script::VREFT<Item> m_ref;
    bool m_painting = false;
};
