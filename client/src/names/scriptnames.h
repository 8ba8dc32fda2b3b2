#pragma once
// The script names of the game library's classes, per source file (data for
// the tests; dispatch uses compile-time ids).
#include <span>

namespace ksc::names
{
struct SourceNames
{
    const char* file;                      // the source's path; empty when known by its classes
    std::span<const char* const> classes;  // its classes
    std::span<const char* const> compared; // names its functions compare
    std::span<const char* const> interned; // names it interns and compares nowhere
};

// Every source file in load order.
std::span<const SourceNames> sourceNames();
// The names the state machine's header gives every file that includes it,
// repeats included.
std::span<const char* const> stateMachineHeader();
} // namespace ksc::names
