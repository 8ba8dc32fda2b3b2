// ObjDefine and the object-definition reader.
#include "objdefine.h"

#include <string>

#include "excel.h"
#include "runtables.h"

namespace
{
// The reader of the file loaded last. A load makes a fresh reader, so that
// a file that cannot be read leaves an empty table rather than the table
// of the file before it. Never destroyed (the reader is an item, not to be
// released after the script engine is gone): let go at the run's end and
// made again, empty, on its next use.
script::VREFT<Excel>& heldReader()
{
    static auto& r = *new script::VREFT<Excel>();
    return r;
}
[[maybe_unused]] const bool readerReleased = ksc::releaseAtRunEnd([] { heldReader() = nullptr; });

script::VREFT<Excel>& reader()
{
    script::VREFT<Excel>& r = heldReader();
    if (!r)
        r = new Excel();
    return r;
}
} // namespace

namespace ksc
{
Excel& ObjDefReader()
{
    return *reader();
}
} // namespace ksc

void ObjDefine::LoadObjDef(const char* path)
{
    script::VREFT<Excel> fresh(new Excel());
    fresh->setSrc(path);
    reader() = fresh;
    // A table never loaded counts -1 rows.
    if (fresh->getYcount() <= 0)
        alert("ObjDefine 的LoadObjDef指定的文件名称不对,[%s]", path);
}

const script::MemberTable& ObjDefine::scriptMemberTable()
{
    using M = script::Members<ObjDefine>;
    static const script::MemberTable t = script::MemberTable::make<ObjDefine, Item>({
        // Without an argument the path is empty: the alert still shows.
        M::method("LoadObjDef",
                  [](ObjDefine& o, script::MemberArgs& a)
                  {
                      const std::string path(a.text(0));
                      o.LoadObjDef(path.c_str());
                      return script::Ret::ok();
                  })
            .doc("(path) loads the object-definition table file; alerts when it gives no rows"),
    });
    return t;
}
