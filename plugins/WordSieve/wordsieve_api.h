#pragma once
// Marks what the word filter exports (its classes); everything else is hidden.
#define WORDSIEVE_API __attribute__((visibility("default")))
