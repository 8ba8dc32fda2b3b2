#pragma once
// An input user for the game input's tests: it records every key event,
// sequence and shortcut that reaches its methods as a short text ("d17:0"
// key 17 down from the keyboard, "u17:0" up, "s100" sequence 100, "k7"
// shortcut 7), and runs a test's hook after each.
#include <functional>
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"

class InputTestUser : public Item
{
    LUMO_SCRIPT_CLASS(InputTestUser, "InputTestUser", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        auto arg = [&](size_t i)
        { return int(i) < args.size() && args[int(i)] ? args[int(i)]->to_long() : -1L; };
        std::string got;
        if (id == script::idOf("DI_ONKEYDOWN"))
            got = "d" + std::to_string(arg(0)) + ":" + std::to_string(arg(1));
        else if (id == script::idOf("DI_ONKEYUP"))
            got = "u" + std::to_string(arg(0)) + ":" + std::to_string(arg(1));
        else if (id == script::idOf("CallGameKey"))
            got = "s" + std::to_string(arg(0));
        else if (id == script::idOf("DI_ShortcutKey"))
            got = "k" + std::to_string(arg(0));
        else
            return Item::script_callfunc(id, args, extra);
        log.push_back(got);
        if (onCall)
            onCall(got);
        return script::CFUNRESULT(script::CFUN_OK);
    }

    // The entries of the log that start with the letter.
    std::vector<std::string> of(char kind) const
    {
        std::vector<std::string> out;
        for (const std::string& s : log)
            if (!s.empty() && s[0] == kind)
                out.push_back(s);
        return out;
    }

    std::vector<std::string> log;
    std::function<void(const std::string&)> onCall;
};
