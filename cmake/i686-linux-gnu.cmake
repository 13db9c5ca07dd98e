# Debian's cross compiler for 32-bit x86, with the :i386 libraries
# (dpkg --add-architecture i386; apt-get install g++-i686-linux-gnu
# libncurses-dev:i386 libacl1-dev:i386 libattr1-dev:i386). The programs
# run on an x86-64 kernel as they are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
