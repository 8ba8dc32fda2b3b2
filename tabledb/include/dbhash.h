#pragma once
// List splitting and the two checksum steps of the database.
#include <cstdint>
#include <string>
#include <vector>

// Splits a comma-separated list into texts appended to list; answers the
// list's size afterwards. Blanks before an item are skipped, blanks after it
// kept; empty items are skipped; an item in double or single quotes keeps its
// commas and loses its quotes (an empty quoted item gives an empty text); an
// unclosed quote runs to the end of the text.
int SplitCommaList(const char* text, std::vector<std::string>& list);

// The row checksum step: folds length bytes into checksum and answers it.
// Up to 4 bytes: each byte, as a signed 8-bit number, is added. More: each
// whole little-endian 32-bit word is added (word offsets that are multiples
// of 8) or XORed (the others), then each remaining byte is added signed.
// Null bytes or length 0 answer 0 and leave checksum as it was.
uint32_t AddHashBytes(uint32_t& checksum, const void* bytes, uint32_t length);

// The select hash step, which keys selects and composite indexes: for each
// byte c, h = ((h << 8) | c) ^ T[h >> 24] with T the reflected CRC-32 table
// (polynomial 0xEDB88320). Not the standard CRC-32.
void MixKeyBytes(uint32_t& hash, const void* bytes, uint32_t length);
