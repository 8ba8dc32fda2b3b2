orvane_fuzz(ado_values_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ado_values_fuzz.cpp
    LIBS platform_ado orvane_codepage
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)

# Row bytes of any kind in a genuine Access file written by our fixture
# writer, read through the Jet provider.
orvane_fuzz(ado_jetrow_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ado_jetrow_fuzz.cpp
    LIBS platform_ado orvane_codepage jetfixture
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/testing
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/jetrow_corpus)

# Access-format SQLite files of any schema, read through the layer.
orvane_fuzz(ado_sqlschema_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ado_sqlschema_fuzz.cpp
    LIBS platform_ado orvane_codepage jetfixture jet2sqlite_convert PkgConfig::SQLITE3
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/testing
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/sqlschema_corpus)
