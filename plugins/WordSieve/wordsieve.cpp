// The plug-in's entry: when the runtime loads WordSieve the four prototypes
// are registered, in a fixed order, under the names scripts create them by.
#include "pluginclasses.h"
#include "strfilter.h"

namespace
{
const lumo2::PluginClass kClasses[] = {
    lumo2::pluginClass<StrFilter>("DirtyFilter"),
    lumo2::pluginClass<DoubleTrans>("EncryptStr"),
    lumo2::pluginClass<StrFilter>("StrFilter"),
    lumo2::pluginClass<DoubleTrans>("DoubleTrans"),
};

const lumo2::PluginEntry libraryEntry(kClasses);
} // namespace
