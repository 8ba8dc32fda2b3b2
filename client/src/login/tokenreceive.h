#pragma once
// The client's half of "_SetToken": the payload decrypted with the own key,
// the counter and token read from it and handed to the module. Kept apart
// from the connection so that the fuzz target runs exactly this code.
#include <cstdint>

class ClientAuthControl;

struct TokenReceipt
{
    int result = 0;           // 0, or -1114, -1115, -1116, -1117
    uint32_t tokenLength = 0; // the received token's length (never its bytes)
    bool oddLength = false;   // the token is not the 40 characters a server issues
};

// payload: length bytes as received (need not end in a zero).
TokenReceipt ReceiveToken(ClientAuthControl& module, const char* payload, int length);
