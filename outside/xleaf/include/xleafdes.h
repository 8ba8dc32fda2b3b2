#pragma once
// DES (FIPS PUB 46-3): the key schedule and the block function, and ECB over
// a buffer. Blocks and keys are bytes in the standard's order (the first
// byte holds bits 1 to 8, bit 1 its most significant bit); the parity bits of
// the key are ignored.
#include <cstddef>
#include <cstdint>

namespace xleafdes
{
enum class Direction
{
    Encipher,
    Decipher,
};

// A key schedule: the 16 subkeys, two words each (the eight 6-bit groups of
// a subkey, one per byte), in the order the rounds use them.
struct Schedule
{
    uint32_t words[32];
};

void keySchedule(const unsigned char key[8], Direction direction, Schedule& schedule);
// One block; in and out may be the same.
void block(const Schedule& schedule, const unsigned char in[8], unsigned char out[8]);
// Every 8-byte block of length bytes (a multiple of 8; a remainder is left
// alone), each on its own. out may equal in, or lie before it: each block is
// read whole before it is written.
void ecb(const Schedule& schedule, const unsigned char* in, unsigned char* out, size_t length);
} // namespace xleafdes
