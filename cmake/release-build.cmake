# Run by the release's one target (cmake/release.cmake): the three builds,
# then the downloads packed from them into BINARY_DIR/downloads/.
#
#   cmake -DSOURCE_DIR= -DBINARY_DIR= -DVERSION= -DCPACK= -DGIT= -DGZIP= -DZIP=
#         -P release-build.cmake
cmake_minimum_required(VERSION 3.25)

# Every time stamp is the commit's, in every build below and in what is
# packed here; zip stores local times, so one zone for all.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "cannot read the time of ${SOURCE_DIR}'s last commit")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
set(ENV{TZ} UTC)

execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
  OUTPUT_VARIABLE changes RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "git status failed in ${SOURCE_DIR}")
endif()
if(NOT changes STREQUAL "")
  message(WARNING "${SOURCE_DIR} has changes not committed: the programs are built with them, "
    "the source download holds the commit without them")
endif()

# step(WHAT COMMAND...): runs the command in the source tree (where the
# presets are read), stopping the release when it fails.
function(step what)
  message(STATUS "release: ${what}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "release: ${what} failed")
  endif()
endfunction()

# one_file(VAR GLOB): the one file GLOB names.
function(one_file var glob)
  file(GLOB found ${glob})
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "release: not one file is ${glob}: ${found}")
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

set(linux ${BINARY_DIR}/linux)
set(windows ${BINARY_DIR}/windows)
set(web ${BINARY_DIR}/web)
step("configuring the Linux programs" ${CMAKE_COMMAND} --preset default -B ${linux}
  -DMSXRIP_TESTS=OFF -DMSXRIP_BENCH=OFF)
step("building the Linux programs" ${CMAKE_COMMAND} --build ${linux})
file(REMOVE_RECURSE ${linux}/packages)
# Both packages `cpack --preset default` makes: the .deb is a download; the
# .tar.gz of the installed tree is not, and stays in linux/packages/, where
# CI checks that it too comes out the same from two clones.
foreach(generator DEB TGZ)
  step("packing the ${generator} package" ${CPACK} --config ${linux}/CPackConfig.cmake -G ${generator} -B ${linux}/packages)
endforeach()
step("configuring the Windows programs" ${CMAKE_COMMAND} --preset windows-zip -B ${windows})
step("building the Windows zip" ${CMAKE_COMMAND} --build ${windows} --target windows_zip)
step("configuring the page" ${CMAKE_COMMAND} --preset web -B ${web})
step("building the page" ${CMAKE_COMMAND} --build ${web} --target web_site)

set(out ${BINARY_DIR}/downloads)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

one_file(deb ${linux}/packages/*.deb)
one_file(windows_zip ${windows}/msxrip-${VERSION}-windows-x86_64.zip)
file(COPY ${deb} ${windows_zip} DESTINATION ${out}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The source: the commit's tree in one folder msxrip-VERSION/, as git
# archive lays it out (every entry dated by the commit), gzip without a
# name or time of its own.
set(source msxrip-${VERSION}-source.tar.gz)
message(STATUS "release: packing the source")
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} archive --format=tar --prefix=msxrip-${VERSION}/ HEAD
  COMMAND ${GZIP} -n -9
  OUTPUT_FILE ${out}/${source} RESULTS_VARIABLE statuses)
if(NOT statuses STREQUAL "0;0")
  message(FATAL_ERROR "release: packing the source failed (git archive, gzip: ${statuses})")
endif()

# The page: its site in one folder msxrip-VERSION-web/, opened from disk
# or put on any static host, packed as the Windows zip is, modes fixed.
set(page msxrip-${VERSION}-web)
set(stage ${BINARY_DIR}/page-stage)
file(REMOVE_RECURSE ${stage})
file(COPY ${web}/site/ DESTINATION ${stage}/${page}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(${SOURCE_DIR}/cmake/zip-folder.cmake)
zip_folder(${stage} ${out}/${page}.zip ${epoch} ${ZIP})

# SHA256SUMS, as sha256sum writes it: each download's hash, two blanks, its name.
file(GLOB names RELATIVE ${out} ${out}/*)
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${out}/${name} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${out}/SHA256SUMS "${sums}")
file(CHMOD ${out}/SHA256SUMS PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "release: in ${out}:\n${sums}")
