# The GDI text subset renders through FreeType and matches faces through
# fontconfig.
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
target_link_libraries(platform_win PRIVATE Freetype::Freetype Fontconfig::Fontconfig)
