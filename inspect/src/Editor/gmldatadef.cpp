// The data definition item (gmldatadef.h).
#include "gmldatadef.h"

// Builds composite data types out of flat text lists that scripts pass in, and can exercise the
// result on a "Vec3" value. Each definition resolves its member types against the table inherited
// from DataDefine and is then appended to it, so a type must be defined before another one names
// it.
void GmlDataDef::AddData(const std::vector<std::string>& texts)
{
    if (!m_bBasicTypes)
    {
        // This has to precede the FindType calls below, or the first definition could not resolve
        // "float". It also runs when texts is empty.
        InitBasicTypes();
        m_bBasicTypes = true;
    }
    if (texts.empty())
        return;
    DataType t;
    t.code = DataType::kComposite;
    t.SetName(texts[0].c_str());
    // The type name is not part of a pair: 7 texts give (7 - 1) / 2 = 3 members, and 6 texts give
    // 2 with the last text left over.
    const size_t pairs = (texts.size() - 1) / 2;
    for (size_t i = 0; i < pairs; ++i)
    {
        DataMember m;
        m.name = texts[2 * i + 1];
        m.type = FindType(texts[2 * i + 2].c_str());
        // The type's size is the plain sum of its members' sizes, with no padding added between
        // them.
        if (const DataType* mt = TypeAt(m.type))
            t.size += mt->size;
        t.members.push_back(std::move(m));
    }
    AppendType(std::move(t));
}

void GmlDataDef::SelfTest()
{
    // "Vec3" is not built in; a script has to define it through AddData before this check does
    // anything.
    if (FindType("Vec3") < 0)
        return;
    std::unique_ptr<INodeData> v = NewData("Vec3");
    if (!v)
        return;
    float f = 0;
    if (auto x = v->GetMember("x"))
    {
        x->SetFloat(10.0f);
        x->GetFloat(f);
    }
    if (auto y = v->GetMember("y"))
    {
        y->GetFloat(f);
        y->SetFloat(11.0f);
        y->GetFloat(f);
    }
    if (auto x = v->GetMember("x"))
        x->GetFloat(f);
    std::unique_ptr<INodeData> line = NewData("LineEditorData.startpos.x");
    (void)line;
}

const script::MemberTable& GmlDataDef::scriptMemberTable()
{
    using M = script::Members<GmlDataDef>;
    static const script::MemberTable t = script::MemberTable::make<GmlDataDef, Item>({
        M::method("AddData",
                  [](GmlDataDef& d, script::MemberArgs& a) -> script::Ret
                  {
                      std::vector<std::string> texts;
                      texts.reserve(static_cast<size_t>(a.count()));
                      for (int i = 0; i < a.count(); ++i)
                          texts.emplace_back(a.text(i));
                      d.AddData(texts);
                      return script::Ret::ok();
                  })
            .doc(
                "(type, member, member type, ...) defines a data type: its members in order, each typed by a "
                "type name or a dotted path (\"Line.endpos\"); \"byte\", \"int32\" and \"float\" are there "
                "from the first call on"),
        M::method("mytestdt",
                  [](GmlDataDef& d, script::MemberArgs&) -> script::Ret
                  {
                      d.SelfTest();
                      return script::Ret::ok();
                  })
            .doc("a self-check of the \"Vec3\" type with no lasting effect"),
    });
    return t;
}
