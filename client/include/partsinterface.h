#pragma once
// partsInterface: what a character's parts manager offers its neighbours:
// damage added to a part by type, and the part's resistance to a type. The
// defaults do nothing and answer 0.
#include <cstdint>

class partsInterface
{
public:
    virtual ~partsInterface() = default;
    virtual void Addup(int32_t partId, int32_t type, float amount)
    {
        (void)partId;
        (void)type;
        (void)amount;
    }
    virtual float GetResist(int32_t partId, int32_t type)
    {
        (void)partId;
        (void)type;
        return 0;
    }
    virtual void Reserved3(int32_t) {}
};
