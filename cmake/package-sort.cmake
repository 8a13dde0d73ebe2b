# Run by cpack after each package is made (CPACK_POST_BUILD_SCRIPTS). cpack
# packs a .tar.gz in the order the file system lists the staged tree, which
# differs from one file system to another: the archive is packed again from
# the same tree, in name order, with owner root and the time stamps that
# cmake/package-stage.cmake set.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  return()
endif()
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
get_filename_component(root "${CPACK_TEMPORARY_DIRECTORY}" NAME)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(mtime)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(mtime "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
  endif()
  execute_process(
    COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner ${mtime}
            -C "${top}" -cf - "${root}"
    COMMAND gzip -n -9
    OUTPUT_FILE "${package}.sorted"
    RESULTS_VARIABLE statuses)
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "could not pack ${package} again in name order (tar, gzip: ${statuses})")
  endif()
  file(RENAME "${package}.sorted" "${package}")
endforeach()
