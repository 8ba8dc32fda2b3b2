# The printf engine fed with arbitrary formats. Its arguments come from a
# fixed table instead of a va_list, so any format is safe to run.
orvane_fuzz(format_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/format_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/format/qfxformat_engine.cpp
    LIBS orvane_codepage
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src/format
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/format)

# The XBC, XND, XML and INI targets save into the tests' in-memory stream
# (tests/mem_stream.h).

# The XBC reader on arbitrary bytes; loaded trees are saved and reloaded.
orvane_fuzz(xbc_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/xbc_fuzz.cpp
    LIBS OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/tests
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/xbc)
if(TARGET xbc_fuzz AND TARGET xkeel)
    # The core library finds its base allocator in xkeel, beside the program.
    add_dependencies(xbc_fuzz xkeel)
endif()

# Both XND readers on arbitrary bytes; loaded trees are saved and reloaded.
orvane_fuzz(xnd_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/xnd_fuzz.cpp
    LIBS OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/tests
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/xnd)
if(TARGET xnd_fuzz AND TARGET xkeel)
    add_dependencies(xnd_fuzz xkeel)
endif()

# The XML and INI readers on arbitrary bytes, in both forms; documents that
# read are written and read back.
foreach(reader xml ini)
    orvane_fuzz(${reader}_fuzz
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${reader}_fuzz.cpp
        LIBS OrvaneCore
        INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/tests
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${reader})
    if(TARGET ${reader}_fuzz AND TARGET xkeel)
        add_dependencies(${reader}_fuzz xkeel)
    endif()
endforeach()

# String-resource files: the numbered dictionary from memory and from a
# file, and the translation dictionary, whose source is compiled in so each
# input starts from an empty one.
orvane_fuzz(strres_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/strres_fuzz.cpp
    LIBS OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/strres)

# Object records: read, verify, skip and create on a class of four sections.
orvane_fuzz(serialize_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/serialize_fuzz.cpp
    LIBS OrvaneCore
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/serialize)

# Message inserts (%1 .. %99 with !spec!), narrow and wide; the formatter's
# source is compiled in, as it is not exported.
orvane_fuzz(message_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/message_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/string/xstring_message.cpp
    LIBS OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/message)

# XBC trees loaded from arbitrary bytes and converted to XML.
orvane_fuzz(xbc2xml_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/xbc2xml_fuzz.cpp
    LIBS OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/tests
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/xbc2xml)

foreach(target strres_fuzz serialize_fuzz message_fuzz xbc2xml_fuzz)
    if(TARGET ${target} AND TARGET xkeel)
        add_dependencies(${target} xkeel)
    endif()
endforeach()

# The one reader of web addresses (the trust check's and the HTTP client's)
# on arbitrary bytes, alone and after "http://".
orvane_fuzz(webaddress_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/webaddress_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/url/qfxurl.cpp
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/webaddress)
