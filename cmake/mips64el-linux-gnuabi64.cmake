# Debian's cross compiler for 64-bit little-endian MIPS, whose programs and
# tests run under qemu-user. The target's libraries come from its Debian
# packages: installed as :mips64el (dpkg --add-architecture mips64el), or
# unpacked with dpkg-deb -x under VMONEDIT_CROSS_ROOT where the mirror's
# versions do not let both architectures be installed at once
# (scripts/cross-test.sh unpacks them so).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(CMAKE_CXX_COMPILER mips64el-linux-gnuabi64-g++)
set(CMAKE_LIBRARY_ARCHITECTURE mips64el-linux-gnuabi64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(VMONEDIT_CROSS_ROOT "" CACHE PATH "Where the target's packages are unpacked, if not installed")
if(VMONEDIT_CROSS_ROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VMONEDIT_CROSS_ROOT})
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
  # The programs run by their paths on this machine: the loader and the C
  # library of the cross compiler's own tree, the unpacked libraries. So
  # qemu-user needs no -L, which would make every absolute name it is given
  # (/ among them) the cross tree's, and the file services' walks from /
  # would not find /tmp. An RPATH, not a RUNPATH: the C++ library's own
  # libraries (libm) are looked for along it too.
  set(lib ${VMONEDIT_CROSS_ROOT}/usr/lib/mips64el-linux-gnuabi64)
  set(cross /usr/mips64el-linux-gnuabi64)
  set(CMAKE_EXE_LINKER_FLAGS_INIT
      "-L${lib} -Wl,-rpath-link,${lib} -Wl,--disable-new-dtags,-rpath,${lib}:${cross}/lib:${cross}/lib64 -Wl,--dynamic-linker=${cross}/lib64/ld.so.1")
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips64el)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips64el -L /usr/mips64el-linux-gnuabi64)
endif()
