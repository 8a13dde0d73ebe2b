# Run by cpack after each package is made (CPACK_POST_BUILD_SCRIPTS), to
# take out what would make two builds of one commit differ.

# The .deb: cpack gives the ar members of the package the modes its umask
# left them; they are set to 0644, as dpkg-deb makes them. (The modes
# inside the package are those cmake/package-stage.cmake set.)
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(SIZE "${package}" end)
    set(at 8)  # past "!<arch>\n"; each member: a 60-byte header, its data, padded to even
    while(at LESS end)
      math(EXPR size_at "${at} + 48")
      file(READ "${package}" size OFFSET ${size_at} LIMIT 10)
      string(STRIP "${size}" size)
      if(NOT size MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${package}: no ar member header at byte ${at}")
      endif()
      math(EXPR mode_at "${at} + 40")
      execute_process(COMMAND printf "100644  "
        COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
        RESULTS_VARIABLE statuses)
      if(NOT statuses STREQUAL "0;0")
        message(FATAL_ERROR "could not set the member modes of ${package}")
      endif()
      math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
    endwhile()
  endforeach()
  return()
endif()

# The .tar.gz: cpack packs it in the order the file system lists the staged
# tree, which differs from one file system to another. It is packed again
# from the same tree, in name order, with owner root and the time stamps
# that cmake/package-stage.cmake set.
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
