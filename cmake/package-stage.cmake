# Run by cpack on each staged tree before it is packed (CPACK_PRE_BUILD_SCRIPTS).
# Every file and folder in a package gets the commit's time, so that two
# builds of one commit pack the same bytes: SOURCE_DATE_EPOCH when it is
# set, else the time of the source tree's last commit.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${CPACK_MSXRIP_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
  if(NOT git_status EQUAL 0)
    message(WARNING "Not a git checkout and SOURCE_DATE_EPOCH unset: the package's time stamps are today's")
    return()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a number of seconds")
endif()

# The .deb carries the licence in its copyright file.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB licence "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/msxrip/LICENSE")
  if(licence)
    file(REMOVE ${licence})
  endif()
endif()

execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@${epoch}" {} +
  RESULT_VARIABLE touch_status)
if(NOT touch_status EQUAL 0)
  message(FATAL_ERROR "could not set the time stamps of ${CPACK_TEMPORARY_DIRECTORY}")
endif()
