// Fixture of the file-name check: this source is on the allow-list.
#include <cstdio>

FILE* Allowed(const char* name)
{
    return std::fopen(name, "rb");
}
