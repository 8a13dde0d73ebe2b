# WebAssembly for the browser page, with Debian's emscripten.
#
# Debian's emcc runs its JavaScript optimizer under the system's Node.js,
# which finds Debian's acorn module only with NODE_PATH=/usr/share/nodejs:
# every link is started with it, so that a plain `cmake --build` or `ninja`
# in the build tree works without it set in the shell.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(MSXRIP_EMSCRIPTEN_NODE_PATH /usr/share/nodejs CACHE PATH "Where Node.js finds acorn for emcc")
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${MSXRIP_EMSCRIPTEN_NODE_PATH})

# emcc leaves C++ exceptions uncatchable unless asked: a throw would end the
# whole module where the native programs catch it (out of memory, a JSON
# error) and report. WebAssembly's own exceptions, not emcc's JavaScript
# ones: those send every call that may throw through a JavaScript wrapper,
# which costs msxrip's run in the page a good part of its time.
#
# -msimd128: WebAssembly's 128-bit instructions, which every browser that
# has its exceptions has too; the compiler takes them where a loop allows
# (SHA-256's byte order among them: a tenth off its time).
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions -msimd128")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")
