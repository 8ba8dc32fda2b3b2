// The script tools' process-wide record.
#include "scripttoolsdata.h"

namespace ksc
{
ScriptToolsData& scriptToolsData()
{
    static ScriptToolsData data;
    return data;
}
} // namespace ksc
