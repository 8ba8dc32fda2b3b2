// The plug-in's entry: once, when the library is attached to the process,
// it runs the start and starts the direction and path worker. Threads
// attaching later run nothing; the prototypes stay registered while the
// process lives. The worker is stopped and joined when the library goes.
#include "executor/computethread.h"
#include "npcmindstart.h"
#include "qfxmodule.h"
#include "scrivoobject.h"

namespace
{
struct NpcMindEntry
{
    NpcMindEntry()
    {
        NpcMindStart(qfxGetProgramPath(), &script::ScrivoObject::addClass);
        ComputeThread::Instance();
    }
};
const NpcMindEntry libraryEntry;
} // namespace
