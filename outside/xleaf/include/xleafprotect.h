#pragma once
// Protected data files: a 4-byte marker ("DES" or "XOR" and a zero byte), the
// plain length L (unsigned 32-bit, little-endian), then L bytes rounded up to
// whole 8-byte blocks, each block enciphered on its own with DES (ECB) or
// XOR-ed with the 8 key bytes.
//
// This is obfuscation, not security: the key lies in the program and every
// copy of the game carries it, blocks are enciphered without chaining, and
// nothing detects a wrong key or altered bytes. It keeps casual readers out
// of shipped data, nothing more.
//
// The key is a process-wide setting (8 bytes, taken as a 64-bit value whose
// least significant byte is the first key byte). Its default is built from
// constants of this module; files must be protected with the key the reading
// program uses.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xleafprotect
{
constexpr uint32_t kMarkerDes = 0x00534544; // "DES\0" read little-endian
constexpr uint32_t kMarkerXor = 0x00524F58; // "XOR\0"
constexpr size_t kHeaderSize = 8;

enum class Kind
{
    Plain, // shorter than a header, or another first word
    Des,
    Xor,
};

uint64_t defaultKey();
uint64_t key();
void setKey(uint64_t key);

// The kind of the bytes (by their marker).
Kind kindOf(const unsigned char* bytes, size_t size);
// The plain length of a protected file, or -1 when the bytes are not one
// or their data part lacks a block the plain length needs (the file is then
// passed on as it is).
int64_t plainLength(const unsigned char* bytes, size_t size);

// Decodes a protected file in place: the plain bytes move to the start of
// buffer, followed by a zero byte. buffer holds size bytes and one byte more.
// Returns the plain length, or -1 (buffer untouched) when plainLength is -1.
int64_t decodeInPlace(unsigned char* buffer, size_t size, uint64_t key);

// The protected form of plain bytes (padding the last block with zeros);
// empty for a kind other than Des and Xor or more than 4 GB of bytes.
std::vector<unsigned char> encode(Kind kind, const void* plain, size_t size, uint64_t key);
} // namespace xleafprotect
