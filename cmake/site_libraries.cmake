# The libraries the folders' code links and the rule that makes one library of a folder: shared by
# the programs' build (CMakeLists.txt) and the fuzz targets' own project (fuzz/CMakeLists.txt).
get_filename_component(SITE_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
# The event programs start once per server event and link every library they use statically (apps/),
# so Debian's static libraries of these. libzip and TagLib, which only ZIP and MP3 uploads need, are
# linked by the ZIP and MP3 reader those uploads start (platform/media_reader.h).
find_library(DEFLATE_STATIC NAMES libdeflate.a REQUIRED)
find_path(DEFLATE_INCLUDE libdeflate.h REQUIRED)
find_library(SQLITE3_STATIC NAMES libsqlite3.a REQUIRED)
find_library(PCRE2_STATIC NAMES libpcre2-8.a REQUIRED)
find_library(ZLIB_STATIC NAMES libz.a REQUIRED)

# One library per folder: every .cpp of the folder but its *_test.cpp files.
function(add_folder_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${SITE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${SITE_SOURCE_DIR})
endfunction()

# The event programs start once per server event: linked whole (a static position-independent
# program, so its addresses stay random), a start loads no shared object; unused sections are
# dropped and relative relocations packed, so fewer pages are touched (measured with bench/run.sh).
# AddressSanitizer's runtime cannot run in a static program, so a sanitized build (SANITIZE) links
# them dynamically, as does SITE_STATIC_PROGRAMS=OFF.
option(SITE_STATIC_PROGRAMS "Link the event programs as static position-independent programs" ON)
function(link_as_event_program target)
  if(SITE_STATIC_PROGRAMS AND NOT SANITIZE)
    target_link_options(${target} PRIVATE -static-pie)
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,-z,pack-relative-relocs)
endfunction()
