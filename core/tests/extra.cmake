# Test-only shared objects that the registry tests load from the program's
# folder: two service providers, a plug-in file and a user of the native-object
# table.
if(TARGET OrvaneCore_tests)
    set(regmods ${CMAKE_CURRENT_SOURCE_DIR}/tests/registry_modules)
    orvane_library(registry_provider_a SHARED SOURCES ${regmods}/registry_provider_a.cpp LIBS OrvaneCore
        INCLUDE ${regmods})
    orvane_library(registry_provider_b SHARED SOURCES ${regmods}/registry_provider_b.cpp LIBS OrvaneCore
        INCLUDE ${regmods})
    set_target_properties(registry_provider_b PROPERTIES PREFIX "")
    orvane_plugin(registry_plugin SOURCES ${regmods}/registry_plugin.cpp)
    orvane_library(nativeobjects_probe SHARED SOURCES ${regmods}/nativeobjects_probe.cpp LIBS OrvaneCore)
    target_include_directories(OrvaneCore_tests PRIVATE ${regmods})
    add_dependencies(OrvaneCore_tests registry_provider_a registry_provider_b registry_plugin nativeobjects_probe
        xkeel)
endif()
