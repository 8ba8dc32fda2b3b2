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
