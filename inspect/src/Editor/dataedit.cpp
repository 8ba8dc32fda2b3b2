// The data edit field (dataedit.h).
#include "dataedit.h"

#include "idatabase.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"

// Ties an input box to one named field of a data object that it knows only by handle. BindSource
// obtains the handle from a source item and stores it with the field name. ShowField and
// ChangeData then look the object up again through get_DataObject on each call, reading with GetDt
// and writing with SetDt. OnUpdate repeats the read while self update is on. Until "datasrc" has
// stored a handle that is not 0, the other script methods find no object and change nothing.
IDataBase* DataEdit::get_DataObject() const
{
    if (!m_nDataHandle)
        return nullptr;
    return static_cast<IDataBase*>(
        qfx::NativeObjectTable::instance().find(m_nDataHandle, IDataBase::kInterfaceId));
}

void DataEdit::BindSource(script::ScriptObject* source, const char* key, const char* field)
{
    Item* item = nullptr;
    if (source)
    {
        script::VREF inner = source->exuviate();
        if (inner)
        {
            // An object that is not an Item leaves item null, which skips the "getdata" call and
            // so preserves the handle already held.
            script::VREF as = inner->QueryInterface("Item");
            item = dynamic_cast<Item*>(as.get());
        }
    }
    if (item)
    {
        static constexpr int kGetData = script::idOf("getdata");
        script::ARGS args(key ? key : "");
        const script::CFUNRESULT r = item->script_callfunc(kGetData, args, nullptr);
        // An item that answers without a value resets the handle to 0 and so unbinds the box,
        // unlike a source that is no item.
        m_nDataHandle = r.hasValue() ? r.value()->to_long() : 0;
    }
    m_strFieldName = field ? field : "";
}

void DataEdit::ShowField(const char* field)
{
    IDataBase* data = get_DataObject();
    if (!data)
        return;
    // Only a null field falls back to the bound name; an empty string is passed to GetDt as it is.
    script::VREF v = data->GetDt(field ? field : m_strFieldName.c_str());
    // Returning before setSrc keeps the text shown last, so an unknown field does not blank the
    // box.
    if (!v)
        return;
    const script::CHashString text = v->to_string();
    setSrc(text);
}

void DataEdit::ChangeData(const char* text)
{
    // The write goes to the bound field even when ShowField last showed another: after "datasrc"
    // with field "a" and "getdata" of "b", "chgdata" still writes "a".
    if (IDataBase* data = get_DataObject())
        data->SetDt(m_strFieldName.c_str(), text ? text : "");
}

void DataEdit::OnUpdate(unsigned long updateCount)
{
    Edit::OnUpdate(updateCount);
    if (m_bSelfUpdate)
        ShowField(nullptr);
}

const script::MemberTable& DataEdit::scriptMemberTable()
{
    using M = script::Members<DataEdit>;
    // Members that need arguments do nothing without them.
    static const script::MemberTable t = script::MemberTable::make<DataEdit, Edit>({
        M::method("datasrc",
                  [](DataEdit& e, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 3)
                      {
                          // The strings are local copies, so both c_str() pointers stay valid and
                          // terminated until BindSource returns.
                          const std::string key(a.text(1)), field(a.text(2));
                          e.BindSource(a.object(0), key.c_str(), field.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(source, key, field) takes the data object the source item answers for the key "
                 "(an NPC's AI: \"gamedata\" or \"aidata\") and the field shown and written; a source "
                 "that is no item keeps the data object and takes the field"),
        M::method("getdata",
                  [](DataEdit& e, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                      {
                          const std::string field(a.text(0));
                          e.ShowField(field.c_str());
                      }
                      else
                          e.ShowField(nullptr);
                      return script::Ret::ok();
                  })
            .doc("([field]) shows the field (without one, the field of \"datasrc\") as the box's text; "
                 "nothing for a field the data object does not know"),
        M::method("chgdata",
                  [](DataEdit& e, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                      {
                          const std::string text(a.text(0));
                          e.ChangeData(text.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(text) writes the text into the field of \"datasrc\" (usually the box's own text)"),
        M::method("SelfUpdate",
                  [](DataEdit& e, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          e.set_SelfUpdate(a.toLong(0) > 0);
                      return script::Ret::ok();
                  })
            .doc("(on) above 0 the box shows the field anew every frame (what is typed is overwritten); "
                 "0 keeps the last text shown"),
    });
    return t;
}
