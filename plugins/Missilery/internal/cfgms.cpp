// The configuration class (cfgms.h).
#include "cfgms.h"

#include <cstring>
#include <string_view>

#include "mscommon.h"

namespace VMissile
{
namespace
{
// A text that does not fit (with its terminator) is stored as empty.
template <size_t N> void storeText(char (&field)[N], std::string_view text)
{
    // One byte is needed for the terminator, so a field of N holds at most N - 1 characters: with
    // N = 64, 63 characters fit and 64 store an empty text, never a shortened one.
    if (text.size() >= N)
        text = {};
    // An emptied view has a null data pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}
} // namespace

const script::MemberTable& CCfgMs::scriptMemberTable()
{
    using M = script::Members<CCfgMs>;
    using A = script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CCfgMs, Item>({
        M::method("Init",
                  [](CCfgMs&, A& a)
                  {
                      // Nothing changes unless all six are given.
                      if (a.count() < 6)
                          return Ret::err();
                      // The reference writes straight into the shared set. Emitters read the
                      // default class when they load their row but the folders at each launch, so
                      // a later call reaches a running emitter's folders and not its class.
                      MsConfig& c = msConfig();
                      storeText(c.defaultClassName, a.text(0));
                      storeText(c.modelFolder, a.text(1));
                      storeText(c.soundFolder, a.text(2));
                      c.setting1 = int32_t(a.toLong(3));
                      c.setting2 = int32_t(a.toLong(4));
                      c.setting3 = int32_t(a.toLong(5));
                      return Ret::ok();
                  })
            .doc("(default class, model folder, sound folder, fuse code, contact code, hit code) the projectiles' "
                 "process-wide settings; a text too long for its field (64 characters for the class, 260 for "
                 "a folder) is stored empty"),
    });
    return t;
}
} // namespace VMissile
