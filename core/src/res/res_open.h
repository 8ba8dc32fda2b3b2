#pragma once
// Opening a resource's file by the system's path rules.
namespace res
{
// A read-only, close-on-exec descriptor for name, or -1. Both '/' and '\'
// separate; a name missing as written is looked up case-insensitively.
int OpenForReading(const char* name);
} // namespace res
