# zip_folder(STAGE ZIP EPOCH ZIP_PROGRAM): packs every file below STAGE
# into ZIP, as each download's zip is packed, so that two builds of one
# commit give the same bytes: Info-ZIP's zip without extra fields (-X), so
# that no owner, access or change time comes along, and without folder
# entries (-D); entries in byte order, each dated EPOCH. Zip stores local
# times: the packing runs in UTC, so that the time stored is the same
# wherever it runs. The files' modes are the caller's to fix.
function(zip_folder stage zip epoch zip_program)
  file(GLOB_RECURSE entries RELATIVE ${stage} ${stage}/*)
  list(SORT entries)
  if(NOT entries)
    message(FATAL_ERROR "nothing to pack into ${zip}: ${stage} is empty")
  endif()
  file(REMOVE ${zip})
  set(ENV{TZ} UTC)
  execute_process(COMMAND touch -d @${epoch} -- ${entries} WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot set the times of the files to pack into ${zip}")
  endif()
  execute_process(COMMAND ${zip_program} -X -D -q ${zip} ${entries} WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot pack ${zip}")
  endif()
endfunction()
