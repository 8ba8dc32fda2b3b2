# The loopback chat server of the chat tests, header-only (chatserver.h
# beside this file): the plug-in's tests and the game library's chat tests
# link it, so there is one server and no copy.
add_library(chattestserver INTERFACE)
target_include_directories(chattestserver INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chattestserver INTERFACE streamencrypt xlumo_headers)
