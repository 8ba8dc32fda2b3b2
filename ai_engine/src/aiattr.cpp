// The drive record, its weights and the engine's constants.
#include "aienginetypes.h"

namespace
{
// Element-wise arithmetic on the seven drives, done through two tables of member pointers, so that
// one loop serves each operator and refCount, absent from the tables, is never copied, compared or
// summed. In scoring, the manager adds a distance bonus to an event's offer, ComputeEventAffectMe
// combines that with the NPC's drives, and the product with AIPriority gives one score per drive.
// Indexed access goes through Clip, and full scale comes from the shared AIEngConfig.
constexpr float AIAttr::* kAttrFields[AI_DRIVE_COUNT] = {
    &AIAttr::curiosity, &AIAttr::honour,   &AIAttr::safety, &AIAttr::hunger,
    &AIAttr::thirst,    &AIAttr::weakness, &AIAttr::hate,
};
// Must list the drives in the same order as kAttrFields, because operator* pairs a value with its
// weight by index alone.
constexpr float AIPriority::* kPriorityFields[AI_DRIVE_COUNT] = {
    &AIPriority::curiosity, &AIPriority::honour,   &AIPriority::safety, &AIPriority::hunger,
    &AIPriority::thirst,    &AIPriority::weakness, &AIPriority::hate,
};

// Desires drive behaviour by a high value; the other drives are levels.
bool IsDesire(int i)
{
    return i == 0 || i == 1 || i == 6;
}

// Out-of-range indices go to the last drive rather than outside the record.
int Clip(int i)
{
    // A negative index gives drive 0 (curiosity); 7 and above give drive 6 (hate).
    return i < 0 ? 0 : (i >= AI_DRIVE_COUNT ? AI_DRIVE_COUNT - 1 : i);
}
} // namespace

AIAttr::AIAttr(float curiosity, float honour, float safety, float hunger, float thirst, float weakness,
               float hate)
    : curiosity(curiosity), honour(honour), safety(safety), hunger(hunger), thirst(thirst),
      weakness(weakness), hate(hate)
{
}

AIAttr::AIAttr(const AIAttr* other)
{
    if (other)
        *this = *other;
}

AIAttr::AIAttr(const AIAttr& other)
{
    *this = other;
}

AIAttr& AIAttr::operator=(const AIAttr& other)
{
    for (auto f : kAttrFields)
        this->*f = other.*f;
    return *this;
}

bool AIAttr::operator==(const AIAttr& other) const
{
    // Exact float comparison; a NaN in either record makes them unequal, even to themselves.
    for (auto f : kAttrFields)
        if (!(this->*f == other.*f))
            return false;
    return true;
}

AIAttr AIAttr::operator+(const AIAttr& other) const
{
    AIAttr r;
    for (auto f : kAttrFields)
        r.*f = this->*f + other.*f;
    return r;
}

AIAttr AIAttr::operator-(const AIAttr& other) const
{
    AIAttr r;
    for (auto f : kAttrFields)
        r.*f = this->*f - other.*f;
    return r;
}

AIAttr AIAttr::operator*(const AIPriority& weights) const
{
    AIAttr r;
    for (int i = 0; i < AI_DRIVE_COUNT; ++i)
        r.*kAttrFields[i] = this->*kAttrFields[i] * weights.*kPriorityFields[i];
    return r;
}

AIAttr AIAttr::operator+(float value) const
{
    AIAttr r;
    for (auto f : kAttrFields)
        r.*f = this->*f + value;
    return r;
}

AIAttr AIAttr::operator*(float value) const
{
    AIAttr r;
    for (auto f : kAttrFields)
        r.*f = this->*f * value;
    return r;
}

AIAttr& AIAttr::operator+=(const AIAttr& other)
{
    for (auto f : kAttrFields)
        this->*f += other.*f;
    return *this;
}

float& AIAttr::operator[](int i)
{
    return this->*kAttrFields[Clip(i)];
}

float AIAttr::operator[](int i) const
{
    return this->*kAttrFields[Clip(i)];
}

int AIAttr::FindMaxValues(float& out) const
{
    // The strict comparison keeps the earlier index on a tie: if hunger (3) and thirst (4) share
    // the top value, the result is kind 4, hunger.
    int best = 0;
    for (int i = 1; i < AI_DRIVE_COUNT; ++i)
        if ((*this)[i] > (*this)[best])
            best = i;
    out = (*this)[best];
    return best + 1;
}

AIAttr AIAttr::ComputeEventAffectMe(const AIAttr& offer) const
{
    const float maxValue = AIEngConfig::Instance().maxValue;
    AIAttr r;
    // With maxValue 100 and an offer of 20, a curiosity of 30 gives 20 + 30 = 50, while a hunger
    // level of 30 gives (100 - 30) + 20 = 90.
    for (int i = 0; i < AI_DRIVE_COUNT; ++i)
        r[i] = IsDesire(i) ? offer[i] + (*this)[i] : (maxValue - (*this)[i]) + offer[i];
    return r;
}

long AIAttr::addRef()
{
    return ++refCount;
}

long AIAttr::release(const char*, unsigned, const char*)
{
    // An object whose count is still 0 is deleted here too, so release must never reach one on the
    // stack or held by value.
    if (--refCount <= 0)
    {
        delete this;
        return 0;
    }
    return refCount;
}

AIPriority::AIPriority(float curiosity, float honour, float safety, float hunger, float thirst, float weakness,
                       float hate)
    : curiosity(curiosity), honour(honour), safety(safety), hunger(hunger), thirst(thirst),
      weakness(weakness), hate(hate)
{
}

float& AIPriority::operator[](int i)
{
    return this->*kPriorityFields[Clip(i)];
}

float AIPriority::operator[](int i) const
{
    return this->*kPriorityFields[Clip(i)];
}

bool AIPriority::operator==(const AIPriority& other) const
{
    for (auto f : kPriorityFields)
        if (!(this->*f == other.*f))
            return false;
    return true;
}

AIPriority& AIPriority::operator+=(const AIPriority& other)
{
    for (auto f : kPriorityFields)
        this->*f += other.*f;
    return *this;
}

AIEngConfig& AIEngConfig::Instance()
{
    // Built on the first call; callers get a mutable reference, so a changed setting affects later
    // scoring for every NPC.
    static AIEngConfig config;
    return config;
}
