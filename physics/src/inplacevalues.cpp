// Script values written or read in place (inplacevalues.h).
#include "inplacevalues.h"

#include "scriptvalue.h"

namespace InPlace
{
namespace
{
// Null and a value of another type both come back as null, so callers need a single test to refuse
// either.
script::Vector2Object* vectorOf(script::ScriptObject* v)
{
    return v ? dynamic_cast<script::Vector2Object*>(v) : nullptr;
}

script::ArrayObject* arrayOf(script::ScriptObject* v)
{
    return v ? dynamic_cast<script::ArrayObject*>(v) : nullptr;
}
} // namespace

bool writeFloat(script::ScriptObject* target, float value)
{
    script::Vector2Object* v = vectorOf(target);
    if (!v)
        return false;
    // Only the first component is written; the others keep their values.
    v->set(0, value);
    return true;
}

bool writeVector(script::ScriptObject* target, const D3DXVECTOR3& value)
{
    script::Vector2Object* v = vectorOf(target);
    // The size is checked before the first write, so a refused value is never left half filled.
    if (!v || v->components() < 3)
        return false;
    v->set(0, value.x);
    v->set(1, value.y);
    v->set(2, value.z);
    return true;
}

bool writeInteger(script::ScriptObject* target, long value)
{
    // Going through writeList gives a single integer the same type check and the same clearing of
    // old elements.
    return writeList(target, {value});
}

bool writeList(script::ScriptObject* target, const std::vector<long>& values)
{
    script::ArrayObject* a = arrayOf(target);
    if (!a)
        return false;
    // Old elements go first, so the array never mixes two results, and an empty list leaves it
    // empty.
    a->clear();
    for (long value : values)
        a->push(new script::LongObject(value));
    return true;
}

bool readFloat(script::ScriptObject* source, float& value)
{
    script::Vector2Object* v = vectorOf(source);
    if (!v)
        return false;
    value = v->get(0);
    return true;
}

bool readVector(script::ScriptObject* source, D3DXVECTOR3& value)
{
    script::Vector2Object* v = vectorOf(source);
    if (!v || v->components() < 3)
        return false;
    value = D3DXVECTOR3(v->get(0), v->get(1), v->get(2));
    return true;
}

bool readInteger(script::ScriptObject* source, long& value)
{
    script::ArrayObject* a = arrayOf(source);
    if (!a || a->size() == 0)
        return false;
    script::ScriptObject* first = a->get(0);
    // A null element reads as 0 and still counts as success.
    value = first ? first->to_long() : 0;
    return true;
}

bool readList(script::ScriptObject* source, std::vector<long>& values)
{
    script::ArrayObject* a = arrayOf(source);
    if (!a)
        return false;
    // Clearing waits for the type check, so a refusal leaves the caller's list as it was.
    values.clear();
    for (int i = 0; i < a->size(); ++i)
    {
        script::ScriptObject* e = a->get(i);
        // A null element becomes 0 instead of being skipped, which keeps the positions equal to
        // the array's.
        values.push_back(e ? e->to_long() : 0);
    }
    return true;
}
} // namespace InPlace
