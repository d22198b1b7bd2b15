# The second compiler: Debian's clang, cross-compiling for 64-bit Windows
# against the same MinGW-w64 headers, import libraries and libstdc++ as the
# GCC build, linked by the same MinGW binutils ld. It builds the same sources
# with warnings as errors, so that code leaning on one compiler's leniency is
# caught, and its compile_commands.json is what clang-tidy reads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNEK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${VARNEK_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${VARNEK_MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${VARNEK_MINGW_TRIPLE}-windres)
set(CMAKE_SYSROOT /usr/${VARNEK_MINGW_TRIPLE})

# clang 14 does not find Debian's MinGW GCC on its own: its folder is named
# "12-posix", and without it clang falls back to the host's /usr/include. So
# the libstdc++ headers and the GCC run-time libraries (crtbegin.o, libgcc,
# libssp, libstdc++) are named here, taken from the posix thread model GCC
# that the main build uses. That libstdc++ calls winpthread, which GCC's posix
# driver links by itself and clang only with -pthread.
#
# -fuse-ld=bfd runs ${VARNEK_MINGW_TRIPLE}-ld.bfd. lld links too, but it also
# applies --wrap to the __imp_ import symbols, so the allocation-failure
# tests' __real_malloc would call their own wrapper without end. Linking the
# test programs, ld notes that the type names of std::exception and
# std::runtime_error in clang's GoogleTest objects differ in size from
# libstdc++'s ("duplicate section ... has different size"): the text is the
# same, GCC only pads it to 16 bytes.
execute_process(
  COMMAND ${VARNEK_MINGW_TRIPLE}-g++-posix -print-libgcc-file-name
  OUTPUT_VARIABLE VARNEK_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE VARNEK_LIBGCC_STATUS)
if(NOT VARNEK_LIBGCC_STATUS EQUAL 0 OR NOT EXISTS "${VARNEK_LIBGCC}")
  message(FATAL_ERROR "clang toolchain: ${VARNEK_MINGW_TRIPLE}-g++-posix was not found; "
                      "it brings the libstdc++ that clang builds against")
endif()
get_filename_component(VARNEK_GCC_DIR "${VARNEK_LIBGCC}" DIRECTORY)
set(VARNEK_CXX_INCLUDE "${VARNEK_GCC_DIR}/include/c++")
set(CMAKE_CXX_FLAGS_INIT
    "-cxx-isystem ${VARNEK_CXX_INCLUDE} -cxx-isystem ${VARNEK_CXX_INCLUDE}/${VARNEK_MINGW_TRIPLE} -cxx-isystem ${VARNEK_CXX_INCLUDE}/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=bfd -B${VARNEK_GCC_DIR} -L${VARNEK_GCC_DIR} -pthread")

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
