// The plug-in's entry: when the runtime loads tikoclml it registers the
// friend system's prototype under the name pages create it by.
#include "friendsys.h"
#include "pluginclasses.h"

namespace
{
const lumo2::PluginClass kClasses[] = {
    lumo2::pluginClass<FriendSys>("FriendSys"),
};

const lumo2::PluginEntry libraryEntry(kClasses);
} // namespace
