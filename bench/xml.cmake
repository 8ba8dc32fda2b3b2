# XML reading: a generated 20 MB document and a 2 KB settings file parsed
# (and freed) by XmlParse and by pugixml, copying and in place, side by side.
find_package(pugixml REQUIRED)
orvane_bench(xml_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml/xml_bench.cpp LIBS OrvaneCore pugixml::pugixml)
if(TARGET xkeel)
    # The core library finds its base allocator in xkeel, beside the program.
    add_dependencies(xml_bench xkeel)
endif()
