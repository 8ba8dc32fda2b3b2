// The plug-in's entry: once, when the library is attached to the process,
// it runs the start. Threads attaching later run nothing; the prototypes
// stay registered while the process lives.
#include "npcmindstart.h"
#include "qfxmodule.h"
#include "scrivoobject.h"

namespace
{
struct NpcMindEntry
{
    NpcMindEntry() { NpcMindStart(qfxGetProgramPath(), &script::ScrivoObject::addClass); }
};
const NpcMindEntry libraryEntry;
} // namespace
