# Peers of the render benchmarks, each optional: the benchmark that needs a missing one skips
# itself. Included from drawmere_module_bench, where ${target}_bench is the executable.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(DRAWMERE_LIBMYPAINT QUIET IMPORTED_TARGET libmypaint)
  if(DRAWMERE_LIBMYPAINT_FOUND)
    target_link_libraries(${target}_bench PRIVATE PkgConfig::DRAWMERE_LIBMYPAINT)
    target_compile_definitions(${target}_bench PRIVATE DRAWMERE_BENCH_LIBMYPAINT=1)
  endif()
endif()
