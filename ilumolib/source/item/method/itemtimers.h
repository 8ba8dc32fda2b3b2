#pragma once
// The hidden timer children of ItemMethod: Timeer runs script on its parent
// at an interval, TimerParam calls a parent function with values moving
// over time. Both update in the tree walk and delete themselves when done.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"

class LUMO2_API Timeer : public Item
{
    LUMO_ITEM_ALLOCATION(Timeer)

public:
    // Invisible.
    Timeer();
    ~Timeer() override;

    // Text holding any of ';' '(' ',' '=' becomes the statement, anything
    // else the procedure name; null runs nothing. The last firing is now.
    void setup(int interval, const char* text, int count);
    // "<Timeer mPrc=" procedure " " statement.
    void getLmlstring(const char* name, qfx_singlebyte::XString& out) override;
    // At most one firing per frame; the next interval counts from it.
    void update() override;

    int getInterval() const { return m_interval; }
    int getCount() const { return m_count; }
    const std::string& getPrc() const { return m_prc; }
    const std::string& getStatement() const { return m_statement; }

private:
    int32_t m_interval = 0;
    int32_t m_count = 1;
    std::string m_prc;
    int64_t m_last = 0;
    std::string m_statement;
};

class LUMO2_API TimerParam : public Item
{
    LUMO_ITEM_ALLOCATION(TimerParam)

public:
    static constexpr int MAX_VALUES = 32;

    // Invisible, not clipping.
    TimerParam();
    ~TimerParam() override;

    // False (after a trace line, the timer deleted) when the texts give no
    // values or different numbers of them.
    bool setup(const char* function, const char* startValues, const char* endValues, int duration, int delay,
               const char* endProcedure, int repeat);
    // One call of the function per frame once the delay has passed.
    void update() override;

    bool isFloat() const { return m_float; }
    int getValueCount() const { return m_count; }
    int getRepeat() const { return m_repeat; }
    int64_t getStartTime() const { return m_start; }

private:
    // A value as its number kind holds it.
    union Number
    {
        int32_t i;
        float f;
    };
    // Puts the values at elapsed time e (0 .. duration) into the list.
    void fillArgs(int64_t e);

    int32_t m_duration = 0;
    int32_t m_repeat = 1;
    int64_t m_start = 0;
    std::string m_function;
    std::string m_endPrc;
    bool m_float = false;
    std::array<Number, MAX_VALUES> m_begin{};
    std::array<Number, MAX_VALUES> m_end{};
    int m_count = 0;
    std::vector<VREF> m_args;
};
