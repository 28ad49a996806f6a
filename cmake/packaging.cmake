# Installation and packages. Included at the end of the top CMakeLists.txt, so
# that every program's target exists here.
#   cmake --install build --prefix P   bin/, share/man/man1/, share/doc/kvxcnvt/,
#                                      share/kvxcnvt/web/ (the page, when built)
#   cpack -G DEB   (in the build tree)  kvxcnvt_VERSION_ARCH.deb
#   cpack -G ZIP   (Windows build tree) kvxcnvt-VERSION-win64.zip
# One version, the project's, names the packages and feeds every --version.
include(GNUInstallDirs)

set(KVX_PROGRAMS kvxcnvt)
foreach(program kvxdump kvxplot)
  if(TARGET ${program})
    list(APPEND KVX_PROGRAMS ${program})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME kvxcnvt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kvxcnvt authors")
set(CPACK_STRIP_FILES ON)

# Windows: a zip of the programs, the README, the licence and the schema of
# kvxdump's JSON, all at its top.
# Users unpack it and run the programs from a command prompt; they need no
# other files.
if(WIN32)
  install(TARGETS ${KVX_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/dump/kvxdump.schema.json ${PROJECT_SOURCE_DIR}/dump/lipd-metadata.schema.json
                DESTINATION .)
  # The page, built apart with Emscripten (tools/build-web), when given.
  if(KVX_SITE_DIR)
    install(DIRECTORY ${KVX_SITE_DIR}/ DESTINATION web)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kvxcnvt-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

# cmake --install: the programs, their manual pages, the README and the licence,
# and the JSON Schema of kvxdump's output in share/kvxcnvt, for the programs
# that read it.
# The component "debian" below is left out of it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS ${KVX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
set(kvx_man_pages)
foreach(program IN LISTS KVX_PROGRAMS)
  list(APPEND kvx_man_pages ${PROJECT_SOURCE_DIR}/man/${program}.1)
endforeach()
install(FILES ${kvx_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manuals)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)
install(FILES ${PROJECT_SOURCE_DIR}/dump/kvxdump.schema.json ${PROJECT_SOURCE_DIR}/dump/lipd-metadata.schema.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kvxcnvt COMPONENT programs)
# The page, opened from share/kvxcnvt/web/index.html, in the Debian package too.
if(KVX_SITE_DIR)
  install(DIRECTORY ${KVX_SITE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kvxcnvt/web COMPONENT web)
endif()

# The Debian package holds the programs and, instead of the rest, what
# Debian's policy asks for: the manual pages and the README compressed with
# gzip -9n (no name, no time stamp, so that the same input gives the same
# bytes), the licence in the machine-readable copyright file, and the Debian
# changelog. Built with cpack from the components "programs" and "debian".
find_program(KVX_GZIP gzip)
if(NOT KVX_GZIP)
  message(STATUS "No gzip: no Debian package")
  return()
endif()

# The changelog's latest entry names the release being packaged.
set(kvx_changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
file(STRINGS ${kvx_changelog} kvx_changelog_top LIMIT_COUNT 1)
if(NOT kvx_changelog_top MATCHES "^kvxcnvt \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins with \"${kvx_changelog_top}\": "
    "its first entry must be version ${PROJECT_VERSION}, the project's")
endif()

# copyright: the licence's own text (from "Permission" on) as a DEP-5 licence
# paragraph, each line indented by one space and an empty line written " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kvx_license)
string(FIND "${kvx_license}" "Permission" kvx_at)
string(SUBSTRING "${kvx_license}" ${kvx_at} -1 kvx_license)
string(STRIP "${kvx_license}" kvx_license)
string(REPLACE "\n\n" "\n.\n" kvx_license "${kvx_license}")
string(REPLACE "\n" "\n " kvx_license "${kvx_license}")
set(kvx_debian ${CMAKE_CURRENT_BINARY_DIR}/debian)
file(CONFIGURE OUTPUT ${kvx_debian}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kvxcnvt

Files: *
Copyright: 2026 The kvxcnvt authors
License: Expat
 @kvx_license@
")

set(kvx_gzipped)
foreach(source IN LISTS kvx_man_pages kvx_changelog ITEMS ${PROJECT_SOURCE_DIR}/README.md)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${kvx_debian}/${name}.gz
    COMMAND ${KVX_GZIP} -9n -c ${source} > ${kvx_debian}/${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND kvx_gzipped ${kvx_debian}/${name}.gz)
endforeach()
add_custom_target(kvx_debian_files ALL DEPENDS ${kvx_gzipped})
list(FILTER kvx_gzipped INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${kvx_gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${kvx_debian}/copyright ${kvx_debian}/changelog.gz ${kvx_debian}/README.md.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};kvxcnvt;programs;/"
  "${CMAKE_BINARY_DIR};kvxcnvt;debian;/")
if(KVX_SITE_DIR)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kvxcnvt;web;/")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(KVX_DEB_MAINTAINER "The kvxcnvt authors <kvxcnvt@example.org>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KVX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade stratigraphic diagram files to the current version")
# The extended description, one line of the control file per line here; the
# current format version is the format library's (cmake/format_version.cmake).
set(kvx_description [[
kvxcnvt converts stratigraphic diagram files (.KVX) of format versions
1.10 to @current@ to version @current@, in place. Each file is either converted
completely or left exactly as it was: the new file is written beside the
old one, flushed to the disk and then renamed over it in one step. A check
mode reports what a conversion would do to every file, writing nothing.]])
if(TARGET kvxdump)
  string(APPEND kvx_description [[


kvxdump writes a diagram file's content as JSON and its data as CSV, for
R, Python or a spreadsheet.]])
endif()
if(TARGET kvxplot)
  string(APPEND kvx_description [[


kvxplot draws a diagram file as an SVG picture whose texts stay editable.]])
endif()
if(KVX_SITE_DIR)
  string(APPEND kvx_description [[


/usr/share/kvxcnvt/web/index.html is a page that does the same in a web
browser, offline: the same library compiled to WebAssembly.]])
endif()
string(REPLACE "@current@" "${KVX_CURRENT_FORMAT}" kvx_description "${kvx_description}")
set(CPACK_PACKAGE_DESCRIPTION "${kvx_description}")
include(CPack)

# The Python module as a second package, python3-kvx, from the components
# "python" and "python-debian" (its own copyright file and changelog), made
# with cpack --config CPackPython3Config.cmake: the first package's settings,
# then what differs. It is built for one Python version, which it depends on.
if(NOT TARGET kvx)
  return()
endif()
install(FILES ${kvx_debian}/copyright ${kvx_debian}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-kvx
  COMPONENT python-debian EXCLUDE_FROM_ALL)
set(kvx_python_abi "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
math(EXPR kvx_python_next "${Python3_VERSION_MINOR} + 1")
set(kvx_python_description [[
The Python module kvx reads stratigraphic diagram files (.KVX) of format
versions 1.10 to @current@ into numpy arrays and pandas tables: the data
entries of every variable in one float32 array, levels by variables, read
by the same code as the programs of the kvxcnvt package, and checks and
converts files as kvxcnvt does.]])
string(REPLACE "@current@" "${KVX_CURRENT_FORMAT}" kvx_python_description "${kvx_python_description}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CPackPython3Config.cmake @ONLY CONTENT [[
include(@CMAKE_BINARY_DIR@/CPackConfig.cmake)
set(CPACK_PACKAGE_NAME python3-kvx)
set(CPACK_DEBIAN_PACKAGE_NAME python3-kvx)
set(CPACK_DEBIAN_PACKAGE_SOURCE kvxcnvt)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "@CMAKE_BINARY_DIR@;kvxcnvt;python;/"
  "@CMAKE_BINARY_DIR@;kvxcnvt;python-debian;/")
set(CPACK_DEBIAN_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "python3 (>= @kvx_python_abi@~), python3 (<< @Python3_VERSION_MAJOR@.@kvx_python_next@), python3-numpy")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-pandas)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "diagram files (.KVX) in numpy and pandas")
set(CPACK_PACKAGE_DESCRIPTION "@kvx_python_description@")
set(CPACK_OUTPUT_CONFIG_FILE @CMAKE_BINARY_DIR@/CPackPython3Config.cmake)
]])
