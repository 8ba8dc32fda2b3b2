// LoadFile, a probe that a file can be read, and ReferencesPaint, which
// shows another item a second time.
#include "loadfile.h"

#include "graphics.h"
#include "ixgraphics.h"
#include "ixprobe.h"

// ---- LoadFile ----

LoadFile::~LoadFile() = default;

// Opens the file, reads all its bytes once and traces size and sum. The file stays referenced in
// m_file until the next setSrc or del.
void LoadFile::setSrc(const char* name)
{
    if (!name)
        name = "";
    ixleaf* file = ixleafFactory::getInstance()->open(name, 1, 0);
    // m_file has to take its reference before the count from open is released below; in the other
    // order the file could be gone already.
    m_file = file;
    // The open handed us a count of our own; the reference holds its own.
    if (file)
        file->release(__FILE__, __LINE__, "LoadFile::setSrc");
    // Both stay 0 when the open fails, so the trace then reports size=0 and r=0.
    int size = 0;
    int64_t sum = 0;
    if (file)
    {
        // The bytes are added as signed values, so 1 and 255 give 1 - 1 = 0. The 64-bit sum cannot
        // overflow for a size that fits an int.
        size = file->getSize();
        if (const char* data = file->getData(0); data && size > 0)
            for (int i = 0; i < size; ++i)
                sum += static_cast<int8_t>(data[i]);
    }
    ixprobe::getInstance()->trace("加载文件:%s size=%d r=%I64d\r\n", name, size, static_cast<long long>(sum));
}

bool LoadFile::del()
{
    // Only the file is given up here.
    m_file = nullptr;
    return true;
}

const script::MemberTable& LoadFile::scriptMemberTable()
{
    using M = script::Members<LoadFile>;
    static const script::MemberTable t = script::MemberTable::make<LoadFile, Item>({
        M::method("load", [](LoadFile&, script::MemberArgs& a)
                  { return a.count() >= 2 ? script::Ret::ok() : script::Ret::err(); })
            .doc("(file, function) kept for old pages: does nothing"),
    });
    return t;
}

// ---- ReferencesPaint ----

ReferencesPaint::~ReferencesPaint() = default;

void ReferencesPaint::References(Item* item)
{
    m_ref = item;
}

bool ReferencesPaint::OnDelete()
{
    // Lets go of the shown item as soon as this one is deleted.
    m_ref = nullptr;
    return true;
}

// Shifts origin, alpha and clip, draws its own content, then the referenced item, and undoes the
// shifts. Each change to the engine state needs its counterpart at the end, or whatever is drawn
// next would be affected.
void ReferencesPaint::paint(Graphics* g)
{
    ixgraphics* eng = g ? g->getEng() : nullptr;
    // Fully transparent draws nothing (and the alpha could not be scaled
    // back); a paint inside its own paint would recurse without end.
    if (!eng || !isVisible() || m_painting || getAlpha() >= 100)
        return;
    m_painting = true;
    const int transparency = getAlpha();
    // Alpha 0 is opaque and 100 invisible: 25 scales by 0.75, and the closing call multiplies by
    // 100 / 75 to cancel it.
    eng->scaleAlpha(static_cast<float>(100 - transparency) / 100.0f);
    const int left = getLeft(), top = getTop();
    eng->moveOrigin(left, top);
    const bool clip = isEnableClip();
    RECT saved{};
    if (clip)
        eng->intersectClip(&saved, 0, 0, getWidth(), getHeight());

    paintTo(g);

    // An item deleted since the last paint is forgotten here, before anything is drawn from it.
    if (m_ref && m_ref->isDestroyed())
        m_ref = nullptr;
    // The local reference keeps the item alive through its paint, even if m_ref is changed
    // meanwhile.
    if (script::VREFT<Item> ref = m_ref)
    {
        // The item's own paint moves to its position, so the opposite shift comes first: an item
        // at 30, 40 then appears at this item's corner. The values are stored so that the way back
        // matches even if painting moves the item.
        const int refLeft = ref->getLeft(), refTop = ref->getTop();
        eng->moveOrigin(-refLeft, -refTop);
        ref->paint(g);
        eng->moveOrigin(refLeft, refTop);
    }

    // The clip is restored before the origin moves back, so it is set under the same origin as
    // when it was saved.
    if (clip)
        eng->setClip(saved.left, saved.top, saved.right, saved.bottom);
    eng->moveOrigin(-left, -top);
    eng->scaleAlpha(100.0f / static_cast<float>(100 - transparency));
    m_painting = false;
}

const script::MemberTable& ReferencesPaint::scriptMemberTable()
{
    using M = script::Members<ReferencesPaint>;
    static const script::MemberTable t = script::MemberTable::make<ReferencesPaint, Item>({
        M::method("References",
                  [](ReferencesPaint& s, script::MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return script::Ret::ok();
                      Item* item = nullptr;
                      // Null, or an object that yields no Item, leaves item null, and References
                      // then clears the present one. A call without arguments changes nothing.
                      if (script::ScriptObject* object = a.object(0))
                      {
                          script::VREF found = object->QueryInterface("Item");
                          item = dynamic_cast<Item*>(found.get());
                      }
                      s.References(item);
                      return script::Ret::ok();
                  })
            .doc("(item) draws that item a second time, at this item's place (null: none)"),
    });
    return t;
}
