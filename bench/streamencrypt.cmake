# RC4 over 64 MiB: the connections' cipher beside OpenSSL's RC4 (legacy
# provider) on the same buffer in the same run; the time ratio prints as a
# counter.
find_package(OpenSSL COMPONENTS Crypto)
if(TARGET streamencrypt AND OpenSSL_FOUND)
    orvane_bench(streamencrypt_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/streamencrypt/streamencrypt_bench.cpp
        LIBS streamencrypt OpenSSL::Crypto)
endif()
