# Peers of the automation benchmarks, each optional: the benchmark that needs a missing one
# skips itself. Included from drawmere_module_bench, where ${target}_bench is the executable.
find_package(OpenSSL QUIET)
if(OPENSSL_FOUND)
  target_link_libraries(${target}_bench PRIVATE OpenSSL::Crypto)
  target_compile_definitions(${target}_bench PRIVATE DRAWMERE_BENCH_OPENSSL=1)
endif()
find_package(ZLIB QUIET)
if(ZLIB_FOUND)
  target_link_libraries(${target}_bench PRIVATE ZLIB::ZLIB)
  target_compile_definitions(${target}_bench PRIVATE DRAWMERE_BENCH_ZLIB=1)
endif()
