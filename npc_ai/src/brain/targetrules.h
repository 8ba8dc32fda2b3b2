#pragma once
// The brain's target rules: how "settarget2" stores what the script asked
// for and how the brain's target selection reads it back. A rule either
// holds a comparison tree over the candidates' AI variables or, when its
// text was no comparison, the name of a script function that judges each
// candidate. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "decision/script/tarselstr.h"

// Candidate orders: smallest key first, largest first, none (at random).
enum : int32_t
{
    kTargetOrderMin = 0,
    kTargetOrderMax = 1,
    kTargetOrderNone = 2,
};

struct BrainTargetRule
{
    int32_t id = 0;
    CompTree condition;
    std::string key;
    int32_t order = kTargetOrderNone;
    // Only the objects the NPC sees are candidates.
    bool visible = false;
};

struct BrainTextRule
{
    int32_t id = 0;
    // The first text names the script function.
    std::vector<std::string> texts;
    std::string key;
    int32_t order = kTargetOrderNone;
};

// Reads an order text "key op min|max" (blanks and tabs between): the
// first name becomes the key, the operator is read and not used, a second
// name "min" or "max" sets the order, any other keeps it. False when one
// of the three pieces is missing; what was read before stays in key.
bool ParseTargetOrder(const char* text, std::string& key, int32_t& order);
