# The sounds' own hot paths: stream refills with the software volume (beside
# SDL's volume scaling), static fills with channel conversion, and handing
# out pooled effects.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SOUND_MIX_BENCH_DEPS REQUIRED IMPORTED_TARGET sdl2)
orvane_bench(sound_mix_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_mix/sound_mix_bench.cpp
    LIBS OrvaneSound platform_dsound PkgConfig::SOUND_MIX_BENCH_DEPS)
if(TARGET xkeel)
    add_dependencies(sound_mix_bench xkeel)
endif()
