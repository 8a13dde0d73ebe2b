# Packages of the installed tree: a .deb and a .tar.gz. Both carry the
# licence (share/doc/msxrip/copyright, in Debian's machine-readable form,
# and LICENSE in the .tar.gz), a changelog, compressed manual pages and
# stripped programs; the .deb's dependencies are what dpkg-shlibdeps reads
# off the programs. Every time stamp in a package is the commit's, so that
# two builds of one commit give the same bytes (docs/packaging.md).
include(GNUInstallDirs)

set(MSXRIP_MAINTAINER "msxrip maintainers <msxrip@localhost>" CACHE STRING
  "The .deb's maintainer, as NAME <ADDRESS>: whoever builds the package for others fills it in")

find_program(MSXRIP_GZIP gzip REQUIRED)
set(pack_out ${CMAKE_BINARY_DIR}/packaging)

# pack_gzip(SOURCE NAME): SOURCE compressed into pack_out/NAME.gz as Debian
# does it, -9 without the file's name and time (-n); appended to pack_files.
function(pack_gzip source name)
  add_custom_command(OUTPUT ${pack_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${pack_out}/${name}
    COMMAND ${MSXRIP_GZIP} -n -9 -f ${pack_out}/${name}
    DEPENDS ${source}
    VERBATIM)
  set(pack_files ${pack_files} ${pack_out}/${name}.gz PARENT_SCOPE)
endfunction()

set(pack_files "")
# Each program's manual page as configured into share/man/man1/ of the
# build tree.
set(man_files "")
foreach(program IN LISTS MSXRIP_PROGRAMS)
  pack_gzip(${CMAKE_BINARY_DIR}/share/man/man1/${program}.1 man/${program}.1)
  list(APPEND man_files ${pack_out}/man/${program}.1.gz)
endforeach()
install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog, in Debian's format. The package is made by the toolkit's
# own build, with no upstream apart from it: a native package in Debian's
# terms, whose version is the toolkit's and whose changelog is changelog.gz.
# Its newest entry must name that version; each entry's trailer names the
# maintainer set above.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^msxrip \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is \"${changelog_top}\", "
    "the package is version ${PROJECT_VERSION}; add an entry for it")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${pack_out}/changelog.in @ONLY)
pack_gzip(${pack_out}/changelog.in changelog)

# The copyright file, made from LICENSE: its copyright line, then the text
# after it, each line indented by one blank and an empty one written " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
string(REPLACE "\n" "\n " licence_text " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" licence_text "${licence_text}")
string(REPLACE "\n \n" "\n .\n" licence_text "${licence_text}")
file(CONFIGURE OUTPUT ${pack_out}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: msxrip

Files: *
Copyright: ${copyright_holders}
License: Expat
${licence_text}
")

add_custom_target(packaging_files ALL DEPENDS ${pack_files})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${pack_out}/copyright ${pack_out}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME msxrip)
set(CPACK_PACKAGE_VENDOR "the msxrip authors")
set(CPACK_PACKAGE_CONTACT "${MSXRIP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "take apart the music and sound data of Varnholt's MSX game disks")
set(CPACK_PACKAGE_DESCRIPTION
  "For people who archive and study old game music: takes the disk images of
the MSX games made by Varnholt apart, so that the music and sound data inside
come out as separate files.

d88extract writes the files of the game's own directory out of a D88 disk
image; tunerip and markrip cut game data files at 512-byte block boundaries
into numbered music and tone chunks; bgmsediv divides the sound archive
BGMSE.DB2 into sixteen sections, run-length decoding one. The msxrip
pipeline runs them all on disk images, and dsk2d88 wraps a raw sector dump
into a D88 image. With manual pages and a synthetic sample disk image.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_FILE_NAME "msxrip-${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Run by cpack: on each staged tree, every time stamp set to the commit's
# (and the .deb's LICENSE left out, its copyright file holding the text);
# on the .tar.gz made from it, packed again in name order.
set(CPACK_MSXRIP_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package-stage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package-finish.cmake)
include(CPack)
