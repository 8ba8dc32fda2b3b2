#pragma once
// Script method arguments written or read in place. Where a method hands a
// float, a vector, an integer or a list back through an argument, the script
// passes a value to be filled: a vector value for floats (a single float goes
// to x) and vectors, an array value for integers and lists. Anything else (a
// plain number above all: never an address) is refused, nothing is written,
// and the method answers CFUN_ERR.
#include <vector>

#include "d3dx9math.h"
#include "scriptobject.h"

namespace InPlace
{
bool writeFloat(script::ScriptObject* target, float value);
// Refused for a vector value of fewer than three components.
bool writeVector(script::ScriptObject* target, const D3DXVECTOR3& value);
// The array becomes [value].
bool writeInteger(script::ScriptObject* target, long value);
// The array becomes the list.
bool writeList(script::ScriptObject* target, const std::vector<long>& values);

bool readFloat(script::ScriptObject* source, float& value);
bool readVector(script::ScriptObject* source, D3DXVECTOR3& value);
// The array's first element; refused for an empty array.
bool readInteger(script::ScriptObject* source, long& value);
bool readList(script::ScriptObject* source, std::vector<long>& values);
} // namespace InPlace
