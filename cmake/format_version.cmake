# The current format version, read from the one place that states it
# (format/sections.h, current_version_hundredths): KVX_CURRENT_FORMAT (two
# decimals: "1.10" for 110)
# for every file the build makes that names it (the package descriptions, the
# module's type stub, the page, the fuzz dictionary).
file(STRINGS ${PROJECT_SOURCE_DIR}/format/sections.h kvx_hundredths_line
     REGEX "^inline constexpr int current_version_hundredths = [0-9]+")
string(REGEX MATCH "= ([0-9]+)" kvx_hundredths "${kvx_hundredths_line}")
set(kvx_hundredths "${CMAKE_MATCH_1}")
if(NOT kvx_hundredths MATCHES "^[0-9][0-9][0-9]$")
  message(FATAL_ERROR "no current format version in format/sections.h")
endif()
string(REGEX REPLACE "^(.)(..)$" "\\1.\\2" KVX_CURRENT_FORMAT "${kvx_hundredths}")
# A change of the version configures the project again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/format/sections.h)
