# The program's allocator. The geometry workers make tens of millions of small allocations per
# large model, from several threads at once; glibc's malloc spends about a sixth of the run's
# cycles on them, tcmalloc's thread caches far less (synthetic 100 MB IFC4 model: 15 to 25 % less
# wall time than glibc, jemalloc 5 to 8 %). Linked into the executables only: the engine library
# takes the process's allocator, whichever it is. Not in the sanitizer build, whose runtime
# replaces malloc itself.
add_library(ifc2vexl_allocator INTERFACE)
if(NOT IFC2VEXL_SANITIZE)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TCMALLOC_MINIMAL REQUIRED IMPORTED_TARGET libtcmalloc_minimal)
  # The executables call no allocator function by name; without --no-as-needed a linker that
  # drops unreferenced libraries would leave it out.
  target_link_libraries(ifc2vexl_allocator INTERFACE
    "-Wl,--push-state,--no-as-needed" PkgConfig::TCMALLOC_MINIMAL "-Wl,--pop-state")
  # Compiled into each executable (not archived), so that its static initialiser is kept.
  target_sources(ifc2vexl_allocator INTERFACE ${CMAKE_SOURCE_DIR}/app/huge_page_heap.cpp)
endif()
