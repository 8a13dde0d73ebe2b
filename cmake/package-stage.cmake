# Run by cpack on each staged tree before it is packed (CPACK_PRE_BUILD_SCRIPTS),
# so that two builds of one commit pack the same bytes. Every file and
# folder gets fixed modes and the commit's time: SOURCE_DATE_EPOCH when it
# is set, else the time of the source tree's last commit.
set(tree "${CPACK_TEMPORARY_DIRECTORY}")
# A zip stores local times: one zone for every build.
set(ENV{TZ} UTC)

# The .deb carries the licence in its copyright file.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(REMOVE "${tree}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/msxrip/LICENSE")
endif()

# Folders cpack makes itself follow the umask: every folder 0755, every
# file 0644, or 0755 when it is a program.
execute_process(COMMAND chmod -R u=rwX,go=rX "${tree}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not set the modes in ${tree}")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${CPACK_MSXRIP_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(WARNING "Not a git checkout and SOURCE_DATE_EPOCH unset: the package's time stamps are today's")
    return()
  endif()
  # For cpack itself, which dates the .deb's members by it.
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a number of seconds")
endif()
execute_process(COMMAND find "${tree}" -exec touch -h -d "@${epoch}" {} + RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not set the time stamps in ${tree}")
endif()
