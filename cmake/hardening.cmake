# Release programs get the hardening Debian gives its own packages: on
# Linux, fortified libc calls, a strong stack protector, stack clash
# protection, control-flow protection where the target has it, and
# position-independent executables with full RELRO and immediate binding
# (the last three left out of a static link, which has no dynamic loader to
# apply them); on Windows, executables marked for ASLR, high-entropy ASLR
# and DEP. Sanitizer and fuzz builds (RelWithDebInfo) stay as they are.
option(MSXRIP_HARDENING "Harden the programs of a Release build" ON)

set(msxrip_release "$<CONFIG:Release>")
if(MSXRIP_HARDENING AND WIN32)
  add_link_options("$<${msxrip_release}:LINKER:--dynamicbase,--high-entropy-va,--nxcompat>")
elseif(MSXRIP_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckCXXCompilerFlag)
  # Fortification needs the optimiser, which Release keeps at its own level:
  # at -O2 the decoder's literal loop runs about 30% slower, for no gain in
  # protection.
  set(msxrip_hardening -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "MSXRIP_HAS${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      list(APPEND msxrip_hardening ${flag})
    endif()
  endforeach()
  add_compile_options("$<${msxrip_release}:${msxrip_hardening}>")

  string(FIND " ${CMAKE_EXE_LINKER_FLAGS} " " -static " static_at)
  if(static_at EQUAL -1)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_link_options("$<${msxrip_release}:LINKER:-z,relro,-z,now>")
  endif()
endif()
