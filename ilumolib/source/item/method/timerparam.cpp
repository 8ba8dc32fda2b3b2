// TimerParam: calls a function of its parent every frame with numbers moving
// in a straight line from start values to end values.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ixprobe.h"
#include "itemtimers.h"
#include "scriptvalue.h"

namespace
{
// One type letter per value, as many as getParamByStr reads here.
constexpr const char* kValueTypes = "ssssssssssssssssssssssssssss";
} // namespace

TimerParam::TimerParam()
{
    setVisible(false);
    enableClip(false);
}

TimerParam::~TimerParam() = default;

bool TimerParam::setup(const char* function, const char* startValues, const char* endValues, int duration,
                       int delay, const char* endProcedure, int repeat)
{
    m_function = function ? function : "";
    m_endPrc = endProcedure ? endProcedure : "";
    m_duration = duration;
    m_repeat = repeat;
    // The delay puts the start into the future; update makes no call while the elapsed time is
    // negative.
    m_start = currentTimeMillis() + delay;

    script::VARDATA begin[MAX_VALUES];
    script::VARDATA end[MAX_VALUES];
    int nBegin = LmlScript::getParamByStr(kValueTypes, startValues, begin, -1);
    int nEnd = LmlScript::getParamByStr(kValueTypes, endValues, end, -1);
    if (nBegin < 0)
        nBegin = 0;
    if (nEnd < 0)
        nEnd = 0;
    // An empty first start value counts as no values at all. The timer deletes itself, so after
    // false the caller must not go on using it.
    if (nBegin == 0 || nEnd == 0 || begin[0].getBytes().GetLength() == 0)
    {
        ixprobe::getInstance()->trace("setParamTimer,%s,未指定变化的参数[%d %d]\n", m_function.c_str(), nBegin, nEnd);
        del();
        return false;
    }
    if (nBegin != nEnd)
    {
        ixprobe::getInstance()->trace("setParamTimer,%s,初始参数和修改后的参数个数不一致[%d %d]\n", m_function.c_str(),
                                      nBegin, nEnd);
        del();
        return false;
    }

    // The first start value alone picks the number kind for all values. With starts "0,5" and ends
    // "1.5,9" everything is an integer and 1.5 is read as 1; "0.0,5" makes them all floats.
    m_float = std::strchr(static_cast<const char*>(begin[0].getBytes()), '.') != nullptr;
    m_count = nBegin;
    for (int i = 0; i < m_count; ++i)
    {
        const char* from = begin[i].getBytes();
        const char* to = end[i].getBytes();
        if (m_float)
        {
            m_begin[static_cast<size_t>(i)].f = static_cast<float>(std::atof(from));
            m_end[static_cast<size_t>(i)].f = static_cast<float>(std::atof(to));
        }
        else
        {
            m_begin[static_cast<size_t>(i)].i = std::atoi(from);
            m_end[static_cast<size_t>(i)].i = std::atoi(to);
        }
    }
    m_args.assign(static_cast<size_t>(m_count), VREF());
    return true;
}

// Each value is start + span / duration * e. Integers drop the fraction of the change, not of the
// result: 10 to 20 over 1000 ms gives 12 at 250 ms, and 20 to 10 gives 18.
void TimerParam::fillArgs(int64_t e)
{
    // A duration below 1 has no time to spread over: the end values at once.
    const bool atEnd = m_duration < 1;
    const double d = atEnd ? 1.0 : static_cast<double>(m_duration);
    const double t = atEnd ? 1.0 : static_cast<double>(e);
    for (int i = 0; i < m_count; ++i)
    {
        const Number& from = m_begin[static_cast<size_t>(i)];
        const Number& to = m_end[static_cast<size_t>(i)];
        if (m_float)
        {
            const double span = static_cast<double>(to.f) - static_cast<double>(from.f);
            const float value = static_cast<float>(span / d * t + static_cast<double>(from.f));
            m_args[static_cast<size_t>(i)] = new script::DoubleObject(static_cast<double>(value));
        }
        else
        {
            const double span = static_cast<double>(to.i) - static_cast<double>(from.i);
            const long value = static_cast<long>(std::trunc(span / d * t)) + from.i;
            m_args[static_cast<size_t>(i)] = new script::LongObject(value);
        }
    }
}

void TimerParam::update()
{
    if (!isActive())
        return;
    // The called function may delete this timer, so a reference is held until update returns.
    script::VREFT<Item> keep(this);
    Item::update();
    if (!isActive())
        return;
    // In 64 bits: a 32-bit difference would misread a clock past 2^31 ms.
    const int64_t now = currentTimeMillis();
    int64_t e = now - m_start;
    if (e < 0)
        return;
    // A late frame is cut back to the duration, so values do not run past their end.
    if (e > m_duration)
        e = m_duration;
    fillArgs(e);
    script::VREFT<Item> parent(getParent());
    if (parent)
    {
        // These are borrowed pointers; m_args keeps the value objects alive during the call.
        std::vector<script::ScriptObject*> values(m_args.size());
        for (size_t i = 0; i < m_args.size(); ++i)
            values[i] = m_args[i].get();
        parent->callfunc(script::CHashString(m_function.c_str()), script::Argument(values.data(), m_count));
    }
    // If the function deleted the timer, neither the repeat count nor the end procedure is
    // touched.
    if (!isActive())
        return;
    if (m_duration >= 1 && e < m_duration)
        return;
    // Without a duration the timer makes its one call and ends.
    if (m_duration < 1)
        m_repeat = 1;
    // A repeat of 3 gives three runs. Starting from 0 or below, the count goes negative and the
    // timer keeps repeating. The next run starts from now, without the delay.
    --m_repeat;
    m_start = now;
    if (m_repeat != 0)
        return;
    // An end procedure name shorter than two characters counts as none. It runs before the timer
    // is deleted.
    if (m_endPrc.size() >= 2 && parent && !parent->isDestroyed())
        parent->scriptprc(m_endPrc.c_str());
    del();
}
