// A plug-in for the start tests: loading it registers the script class
// "PluginBox", whose method "ping" counts its calls.
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

namespace
{
int g_pings = 0;

class PluginBox : public Item
{
    LUMO_SCRIPT_CLASS(PluginBox, "PluginBox", Item, Item)
    SCRIVO_MEMBER_TABLE(PluginBox, Item)

public:
    PluginBox() = default;
};

const script::MemberTable& PluginBox::scriptMemberTable()
{
    using M = script::Members<PluginBox>;
    static const script::MemberTable t = script::MemberTable::make<PluginBox, Item>({
        M::method("ping",
                  [](PluginBox&, script::MemberArgs&)
                  {
                      ++g_pings;
                      return script::Ret::ok();
                  }),
    });
    return t;
}

// What a plug-in's start-up code does: register its classes.
const bool g_registered = []
{
    script::ScrivoObject::addClass("PluginBox", new PluginBox());
    return true;
}();
} // namespace

extern "C" __attribute__((visibility("default"))) int lumo2PluginBoxPings()
{
    return g_pings;
}
