# Peers of the persist benchmarks, each optional: the benchmark that needs a missing one skips
# itself. Included from drawmere_module_bench, where ${target}_bench is the executable.
find_package(OpenSSL QUIET)
if(OPENSSL_FOUND)
  target_link_libraries(${target}_bench PRIVATE OpenSSL::Crypto)
  target_compile_definitions(${target}_bench PRIVATE DRAWMERE_BENCH_OPENSSL=1)
endif()
