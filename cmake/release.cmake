# The release (`cmake --workflow --preset release`): every download in one
# folder, downloads/ of this build tree (build/release/downloads/):
#
#   msxrip_VERSION_amd64.deb           the Debian package
#   msxrip-VERSION-source.tar.gz       the source of the commit (git archive)
#   msxrip-VERSION-windows-x86_64.zip  the Windows programs (mingw-w64)
#   msxrip-VERSION-web.zip             the page: its static site, one folder
#   SHA256SUMS                         over the four, for sha256sum -c
#
# This tree builds nothing of its own: its one target runs three builds of
# the same source in folders of its own, one after the other, each as its
# preset makes it: linux/ (default, without tests or benchmarks: the .deb),
# windows/ (windows-zip) and web/ (web: emscripten, and the page's npm
# packages in web/node_modules, from `npm ci` in web/). Every time stamp in
# every download is the commit's (SOURCE_DATE_EPOCH when it is set), so two
# clones of one commit give the same bytes (docs/packaging.md).
find_program(MSXRIP_GIT git REQUIRED)
find_program(MSXRIP_GZIP gzip REQUIRED)
find_program(MSXRIP_ZIP zip REQUIRED)
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/.git)
  message(FATAL_ERROR "The release is made from a git checkout: ${CMAKE_SOURCE_DIR} is none "
    "(the source download and every time stamp come from its commit)")
endif()

add_custom_target(downloads ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
          -DVERSION=${PROJECT_VERSION} -DCPACK=${CMAKE_CPACK_COMMAND}
          -DGIT=${MSXRIP_GIT} -DGZIP=${MSXRIP_GZIP} -DZIP=${MSXRIP_ZIP}
          -P ${CMAKE_SOURCE_DIR}/cmake/release-build.cmake
  COMMENT "Making every download in ${CMAKE_BINARY_DIR}/downloads"
  USES_TERMINAL
  VERBATIM)
