# The Windows package: a zip of kvxcnvt.exe, the README and the licence
# (`cpack -G ZIP` in the build directory). Windows users unpack it and run the
# program from a command prompt; it needs no other files.
if(NOT WIN32)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  message(STATUS "No LICENSE file in the source tree: the package holds none")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kvxcnvt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kvxcnvt-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
