// The proxy's core: its record, registration and references.
#include "aiproxy/aiproxy.h"

#include "aiworld/aiworldinfo.h"

CAIProxy::CAIProxy() : m_context(std::make_shared<BTreeRunData>())
{
    m_context->gameData = &gameData;
    m_context->npcInfo = &npcInfo;
    m_context->group = this;
    vars.context = m_context.get();
}

CAIProxy::~CAIProxy()
{
    // A brain may keep the record: it must find none of the proxy's parts.
    *m_context = BTreeRunData{};
    m_context->proxyGone = 1;
}

void CAIProxy::OnCreated()
{
    Item::OnCreated();
    if (Item* group = getParent())
    {
        parent = group;
        m_context->group = group;
        if (AIWorldInfo* registry = AIWorldInfo::GetInstance())
            registry->AddObj(this);
        inWorldInfo = true;
    }
}

bool CAIProxy::OnDelete()
{
    DelSelf();
    return Item::OnDelete();
}

int CAIProxy::QueryInterface2(uint64_t id, void** out)
{
    if (out && id == IID_IBeRefObject)
    {
        *out = static_cast<IBeRefObject*>(this);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

CAIProxy* CAIProxy::FromValue(script::ScriptObject* value)
{
    if (!value)
        return nullptr;
    script::VREF inner = value->exuviate();
    if (!inner)
        return nullptr;
    script::VREF asked = inner->QueryInterface("CAIProxy");
    return asked ? dynamic_cast<CAIProxy*>(asked.get()) : nullptr;
}
