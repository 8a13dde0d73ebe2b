# Two builds of one commit give the same bytes wherever they are made: no
# path of the source or build tree goes into an object file (debug
# information, assertion texts), and a Windows executable carries no link
# time in its header. The packages' time stamps come from the commit
# (cmake/packaging.cmake).
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
string(FIND "${CMAKE_BINARY_DIR}/" "${CMAKE_SOURCE_DIR}/" binary_in_source)
if(NOT binary_in_source EQUAL 0)
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()
if(WIN32)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
