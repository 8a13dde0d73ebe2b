# Makes the Windows download: one folder NAME/ with the programs, the
# sample, LICENSE.txt, README.txt and the manual pages as text, packed into
# ZIP. The programs come linked without symbols (the windows-zip preset):
# strip would write the time of its run into each. Reproducible: every entry's time is the commit's (or
# SOURCE_DATE_EPOCH), modes are fixed, and entries go in byte order.
#
#   cmake -DNAME= -DZIP= -DSTAGE= -DPROGRAMS= -DSAMPLE= -DLICENSE= -DREADME=
#         -DMANPAGES= -DGROFF= -DZIP_PROGRAM= -DSOURCE_DIR= -DVERSION= -P zip.cmake
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR epoch STREQUAL "")
    set(epoch 0)
  endif()
endif()

# Text for Notepad: CR LF line ends.
function(write_crlf out text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${out} "${text}")
endfunction()

set(dir ${STAGE}/${NAME})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${dir})
foreach(program IN LISTS PROGRAMS)
  file(COPY ${program} DESTINATION ${dir}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
file(COPY ${SAMPLE} DESTINATION ${dir} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(READ ${LICENSE} text)
write_crlf(${dir}/LICENSE.txt "${text}")
file(READ ${README} text)
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
write_crlf(${dir}/README.txt "${text}")
file(CHMOD ${dir}/LICENSE.txt ${dir}/README.txt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(page IN LISTS MANPAGES)
  get_filename_component(stem ${page} NAME_WE)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${page}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff failed on ${page}")
  endif()
  write_crlf(${dir}/${stem}.txt "${text}")
  file(CHMOD ${dir}/${stem}.txt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

include(${SOURCE_DIR}/cmake/zip-folder.cmake)
zip_folder(${STAGE} ${ZIP} ${epoch} ${ZIP_PROGRAM})
