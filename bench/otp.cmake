# The one-time-password module against OpenSSL on the same inputs in each
# iteration: codes against the one-shot HMAC() with the RFC 4226 truncation,
# the login block's encryption against EVP_PKEY_encrypt with the same key.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
orvane_bench(otp_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/otp/otp_bench.cpp ${CMAKE_SOURCE_DIR}/client/src/login/clientauth.cpp
    LIBS platform_crypto OpenSSL::Crypto
    INCLUDE ${CMAKE_SOURCE_DIR}/client/src/login ${CMAKE_CURRENT_LIST_DIR}/common)
