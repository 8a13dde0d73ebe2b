# On Windows every executable, the programs and the test binaries alike,
# carries the application manifest cmake/windows/utf8.manifest: it makes
# UTF-8 the process's ANSI code page, so that the narrow names the programs
# take, open and hand on are Unicode end to end. Static libraries get none:
# a program holds exactly one.
if(WIN32)
  enable_language(RC)
  add_library(windows_manifest OBJECT ${CMAKE_CURRENT_LIST_DIR}/windows/utf8.rc)
  # The .rc names the manifest relative to its own folder.
  target_include_directories(windows_manifest PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows)
  # The compilers' warning options are no options of the resource compiler.
  set_property(TARGET windows_manifest PROPERTY COMPILE_OPTIONS "")
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/windows/utf8.rc APPEND PROPERTY
    OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/windows/utf8.manifest)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:windows_manifest>")
endif()
