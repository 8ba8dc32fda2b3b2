#pragma once
// What an AI proxy asks of the brain attached to it. The brain registers
// itself with the proxy when it binds and implements this part; a proxy
// without a brain asks nothing. Header-only, so that the proxy and the
// engine events need nothing of the brain but this.
class AIEng_Event;

class IProxyBrain
{
public:
    // An engine event item is going: the brain drops its current engine
    // task when that task is for this item's record. The record is compared
    // by identity, never by event id: the ids of two worlds can be equal.
    virtual void OnEngineEventDeleted(AIEng_Event* item) = 0;

protected:
    ~IProxyBrain() = default;
};
