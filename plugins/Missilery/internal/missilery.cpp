// The plug-in's start-up: when Missilery is loaded its four prototypes are
// registered, once, under the names scripts create them by.
#include "msclasses.h"

namespace
{
const lumo2::PluginEntry libraryEntry(VMissile::missileryClasses());
} // namespace
