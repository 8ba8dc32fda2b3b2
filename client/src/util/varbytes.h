#pragma once
// The bytes of one parsed message argument as a text (empty when it holds
// none), for the handlers that read texts out of server messages.
#include <string>

#include "scriptvalue.h"

inline std::string bytesOf(const script::VARDATA& v)
{
    const auto& b = v.getBytes();
    const char* p = b;
    return p ? std::string(p, static_cast<size_t>(b.GetLength())) : std::string();
}
