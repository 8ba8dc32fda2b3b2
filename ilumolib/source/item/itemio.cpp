// ItemIo: the share record an item gives the other members of its group.
#include "itemio.h"

#include <cstring>

#include "item.h"
#include "xmem.h"

bool ItemIo::getNewShare(xmem& out)
{
    if (m_share == 0)
        return false;
    xmem payload(__FILE__, __LINE__, "ItemIo::getNewShare", 0, 1024);
    if (!getShare(&payload))
    {
        payload.setSize(0);
        script::CFUNRESULT r = scriptprc("getShare");
        if (!r.IsCall())
            return false;
        if (script::ScriptObject* value = r.to_scriptobject())
        {
            script::CHashString text = value->to_string();
            const char* bytes = static_cast<const char*>(text);
            if (bytes)
                payload.append(bytes, std::strlen(bytes));
        }
    }
    if (payload.size() == 0)
        return false;
    const char* name = getName() ? getName() : "";
    out.append("c.,", 3);
    out.append(name, std::strlen(name));
    out.append(",", 1);
    out.append(payload.getBuf(), payload.size());
    return true;
}
