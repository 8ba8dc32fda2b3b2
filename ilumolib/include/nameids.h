#pragma once
// The runtime's script vocabulary, interned when the library loads: each
// name a class's dispatchers compare becomes its id, System::hascord (name,
// -1), before any script, page or plug-in exists. The member tables compare
// the same ids, worked out when the code is compiled, so no member name is
// hashed when a script calls a member or sets a property.
#include <cstddef>

#include "lumo2_api.h"

namespace lumo2
{
struct InternedName
{
    const char* className;
    const char* name;
    int id;
};

// Every name interned at load, class by class, in the order interned.
LUMO2_API const InternedName* internedNames(size_t* count);
// The id the class interned for name; 0 when it interns no such name.
LUMO2_API int internedId(const char* className, const char* name);
} // namespace lumo2
