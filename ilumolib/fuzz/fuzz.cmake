# The HTTP client's text side on arbitrary bytes: response heads, chunked
# framing, addresses for SplitUrl and paths for the request line.
orvane_fuzz(httpfile_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/httpfile_fuzz.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/source/httpfile/httphead.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/source/httpfile/httpurl.cpp
    LIBS OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/source/httpfile ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/httpfile)
if(TARGET httpfile_fuzz AND TARGET xkeel)
    # Strings come from the core's pool over the base allocator in xkeel.
    add_dependencies(httpfile_fuzz xkeel)
endif()

# The path functions that take names from scripts and pages: File's full
# paths, System's normalising, the core's path helpers and the file-name
# layer's lookup in a small fixture tree.
orvane_fuzz(paths_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/paths_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/paths)
if(TARGET paths_fuzz AND TARGET xkeel)
    add_dependencies(paths_fuzz xkeel)
endif()

# The argument-list readers: getParamByStr and GetArgument on random type
# letters, texts and lengths.
orvane_fuzz(arguments_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/arguments_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/arguments)
if(TARGET arguments_fuzz AND TARGET xkeel)
    add_dependencies(arguments_fuzz xkeel)
endif()

# The colour and style texts pages set on items: colour texts, the CSS-like
# "style" list and the font shorthand and size names.
orvane_fuzz(style_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/style_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/style)
if(TARGET style_fuzz AND TARGET xkeel)
    add_dependencies(style_fuzz xkeel)
endif()

# Received network calls: netFun with built-in and random ids on data of
# random lengths, in blocks of exactly that length.
orvane_fuzz(netfun_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/netfun_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/netfun)
if(TARGET netfun_fuzz AND TARGET xkeel)
    add_dependencies(netfun_fuzz xkeel)
endif()

# The text services: Item's encoding must decode back to its text, its escape
# stays bounded, and the language-file record reader takes any bytes.
orvane_fuzz(textcodes_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/textcodes_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/source
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/textcodes)
if(TARGET textcodes_fuzz AND TARGET xkeel)
    add_dependencies(textcodes_fuzz xkeel)
endif()

# Page text cut into character items: bounded item counts, the end item, and
# the markup of plain characters cutting back to the same characters.
orvane_fuzz(pagetext_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/pagetext_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/pagetext)
if(TARGET pagetext_fuzz AND TARGET xkeel)
    add_dependencies(pagetext_fuzz xkeel)
endif()

# Style texts of pages: Html::addStyleDefine on random bytes.
orvane_fuzz(stylesheet_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/stylesheet_fuzz.cpp
    LIBS lumo2 OrvaneCore flatrender_headers
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/stylesheet)
if(TARGET stylesheet_fuzz AND TARGET xkeel)
    add_dependencies(stylesheet_fuzz xkeel)
endif()

# The translation file reader: pairs of lines from any bytes, answers whose
# backslashes are only trail bytes.
orvane_fuzz(translate_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/translate_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/translate)
if(TARGET translate_fuzz AND TARGET xkeel)
    add_dependencies(translate_fuzz xkeel)
endif()

# Received connection bodies: XIo::accept and __OnRead on random bytes, with
# a target item that checks every call stays inside the body.
orvane_fuzz(xioaccept_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/xioaccept_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/xioaccept)
if(TARGET xioaccept_fuzz AND TARGET xkeel)
    add_dependencies(xioaccept_fuzz xkeel)
endif()

# A connection's own calls (TOSNEW, c, scriptprc, CP, SP and the key
# exchange) on random arguments.
orvane_fuzz(xiocontrol_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/xiocontrol_fuzz.cpp
    LIBS lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/xiocontrol)
if(TARGET xiocontrol_fuzz AND TARGET xkeel)
    add_dependencies(xiocontrol_fuzz xkeel)
endif()

# Peer-to-peer datagrams on arbitrary bytes, from the relay server, a peer
# and a stranger.
orvane_fuzz(p2pdatagram_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/p2pdatagram_fuzz.cpp
    LIBS OrvaneCore xlumo_headers
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/p2pdatagram)
if(TARGET p2pdatagram_fuzz AND TARGET xkeel)
    add_dependencies(p2pdatagram_fuzz xkeel)
endif()
