# Shared by the cross toolchain files: Debian's cross g++ for the GNU triple
# in NFTEST_CROSS_TRIPLE, and its target roots for libraries and headers:
# the cross libc's /usr/TRIPLE, and / for the target's multiarch packages
# (libz.a of zlib1g-dev:armhf is /usr/lib/arm-linux-gnueabihf/libz.a, found
# under lib/TRIPLE, CMAKE_LIBRARY_ARCHITECTURE; its arch-independent zlib.h
# in /usr/include, which the cross g++ searches last anyway). The build
# machine's own libraries, under lib/x86_64-linux-gnu, stay out of reach.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${NFTEST_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NFTEST_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${NFTEST_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
