# The software mixer (per voice, 64 voices at 44.1 kHz, beside SDL's mixing)
# and Ogg Vorbis decoding (as a multiple of real time, beside vorbisfile).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SOUND_BENCH_DEPS REQUIRED IMPORTED_TARGET vorbisenc vorbisfile vorbis ogg sdl2)
# The Ogg fixture is encoded as the sound tests encode theirs.
orvane_bench(sound_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound/sound_bench.cpp
    LIBS OrvaneSound platform_dsound PkgConfig::SOUND_BENCH_DEPS
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../sound/tests)
if(TARGET xkeel)
    add_dependencies(sound_bench xkeel)
endif()
