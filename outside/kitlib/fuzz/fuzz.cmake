# The table reader on arbitrary bytes, loaded through the runtime's memory
# files and read through every accessor; the writer's bytes must read back.
orvane_fuzz(kitlib_excel_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/excel_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/excel/exceltext.cpp
    LIBS kitlib lumo2 OrvaneCore
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src/excel
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/excel)
if(TARGET kitlib_excel_fuzz)
    add_dependencies(kitlib_excel_fuzz xkeel xprobe xleaf)
endif()

# Arbitrary bytes as a recording, played through the manager as time goes
# by and frame by frame, with recorders to meet and a factory for the rest.
orvane_fuzz(kitlib_record_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/record_fuzz.cpp
    LIBS kitlib lumo2 OrvaneCore
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/record)
if(TARGET kitlib_record_fuzz)
    add_dependencies(kitlib_record_fuzz xkeel xprobe xleaf)
endif()
