// Numbers and texts made for scripts.
#include "scriptvalues.h"

namespace lumo2
{
script::VREF newStringObject(const char* text)
{
    return script::VREF(new script::StringObject(text ? text : ""));
}

script::VREF newLongObject(long value)
{
    return script::VREF(new script::LongObject(value));
}
} // namespace lumo2
