#pragma once
// Marks the list controls' classes that the plug-in exports; the rest of the
// plug-in stays hidden.
#define LM2LIST_API __attribute__((visibility("default")))
