/*
 * Gives scripts access to the string dictionary: one method feeds a translation file's bytes into
 * it, the other looks a text up.
 */
#include "k3dconfigobj.h"

#include <string>

#include "lumofile.h"
#include "stringresmgr.h"

bool K3DConfigObj::LoadTranslateFile(const char* name)
{
    File file(name, "rb", 300000);
    const char* data = file.getFileBuf();
    const int size = file.size();
    // An absent or empty file ends here, before the dictionary is touched.
    if (!data || size <= 0)
        return false;
    return _qfxLoadStringResDic(data, size);
}

const script::MemberTable& K3DConfigObj::scriptMemberTable()
{
    using M = script::Members<K3DConfigObj>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<K3DConfigObj, Item>({
        M::method("Translate",
                  [](K3DConfigObj&, MemberArgs& a)
                  {
                      // A wrong argument count is answered with a plain ok and not with an error.
                      if (a.count() != 1)
                          return Ret::ok();
                      return Ret::text(_qfxGetStringResByStrA(std::string(a.text(0)).c_str()));
                  })
            .doc("(text) the text's translation in the loaded dictionaries, or the text itself"),
        M::method("LoadTranslateFile",
                  [](K3DConfigObj&, MemberArgs& a)
                  {
                      // The text is copied into a string first, which gives the loader a
                      // terminated name that lives through the call.
                      if (a.count() == 1)
                          LoadTranslateFile(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(file) adds the file's translations to the dictionary (a file that cannot be read changes "
                 "nothing)"),
    });
    return t;
}
