# What this system has of the calls beyond POSIX.1-2008 that the program
# uses, written to the build's one configuration header, config.h. Each
# HAVE_ macro is 1 or 0; the code has a plain POSIX way for every 0.
#
# VMONEDIT_POSIX sets every call's to 0 without asking, as on a system that
# has none of them: the posix preset builds and tests that way, so the plain
# ways are run here too. Signals are always asked for: a system sends only
# those it has, and one the table left out would end the program with the
# terminal raw.
include(CheckCXXSourceCompiles)
include(CheckCXXSymbolExists)
include(CheckIncludeFileCXX)
include(CheckLinkerFlag)
include(CheckStructHasMember)
include(CMakePushCheckState)

option(VMONEDIT_POSIX "Use none of the calls beyond POSIX, as on a system without them" OFF)

# Files and inode numbers past 2^31 and 2^32 on 32-bit systems too: a
# directory on XFS, btrfs or NFS may have such an inode, and stat on it
# fails with EOVERFLOW without this.
add_compile_definitions(_FILE_OFFSET_BITS=64)
set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64)
set(CMAKE_REQUIRED_QUIET ON)
set(vmonedit_missing "")  # what the build needs and does not find, as Debian packages

# The signals the signal table takes over where the system has them.
set(vmonedit_signals SIGPWR SIGSTKFLT SIGEMT SIGIO SIGRTMIN SIGRTMAX)

set(vmonedit_checks
    HAVE_O_TMPFILE HAVE_AT_EMPTY_PATH HAVE_O_PATH HAVE_PIPE2 HAVE_SYS_SYSMACROS_H HAVE_PROC_LOCKS
    HAVE_LIBACL HAVE_BSD_ACL HAVE_EXTATTR HAVE_FCOPYFILE HAVE_TIPARM HAVE_POLL_ON_TTY HAVE_STATX
    HAVE_ST_BIRTHTIMESPEC HAVE_FS_IOC_GETVERSION HAVE_OFD_LOCKS)
foreach(sig ${vmonedit_signals})
  check_cxx_symbol_exists(${sig} signal.h HAVE_${sig})
endforeach()

if(VMONEDIT_POSIX OR WIN32)
  # Windows has none of them either: its console host and file services
  # are its own (cmake/windows.cmake).
  foreach(check ${vmonedit_checks})
    set(${check} 0)
  endforeach()
  set(vmonedit_acl_libraries "")
  if(VMONEDIT_POSIX)
    message(STATUS "Plain POSIX build: every call beyond POSIX.1-2008 is left out")
  else()
    # LockFileEx's locks belong to the handle, as open file description
    # locks belong to the open file (dosfile/fileops_windows.cpp).
    set(HAVE_OFD_LOCKS 1)
  endif()
else()
  check_cxx_symbol_exists(O_TMPFILE fcntl.h HAVE_O_TMPFILE)
  check_cxx_symbol_exists(AT_EMPTY_PATH fcntl.h HAVE_AT_EMPTY_PATH)
  check_cxx_symbol_exists(O_PATH fcntl.h HAVE_O_PATH)
  check_cxx_symbol_exists(pipe2 unistd.h HAVE_PIPE2)
  check_include_file_cxx(sys/sysmacros.h HAVE_SYS_SYSMACROS_H)
  # A file's birth time and generation, which tell a file from one that
  # took its place: statx (Linux), st_birthtimespec (BSD, macOS), and the
  # file systems' generation number.
  check_cxx_symbol_exists(STATX_BTIME "fcntl.h;sys/stat.h" HAVE_STATX)
  check_struct_has_member("struct stat" st_birthtimespec sys/stat.h HAVE_ST_BIRTHTIMESPEC LANGUAGE CXX)
  check_cxx_symbol_exists(FS_IOC_GETVERSION "sys/ioctl.h;linux/fs.h" HAVE_FS_IOC_GETVERSION)
  # Locks of an open file, not of a process, which a second descriptor's
  # close does not drop: the readers' lock against an in-place save.
  check_cxx_symbol_exists(F_OFD_SETLKW fcntl.h HAVE_OFD_LOCKS)
  # /proc/locks names each lock's holder; Linux alone has it.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(HAVE_PROC_LOCKS 1)
  endif()
  # poll() on a terminal answers POLLNVAL on macOS; select() works there.
  if(NOT APPLE)
    set(HAVE_POLL_ON_TTY 1)
  endif()

  # A file's access control list and extended attributes. Linux keeps the
  # calls in libacl and libattr; FreeBSD has acl_* in its C library and
  # extattr_* for attributes; macOS copies both with fcopyfile.
  set(vmonedit_acl_libraries "")
  check_cxx_symbol_exists(fcopyfile copyfile.h HAVE_FCOPYFILE)
  check_cxx_symbol_exists(extattr_list_fd "sys/types.h;sys/extattr.h" HAVE_EXTATTR)
  if(NOT HAVE_FCOPYFILE AND HAVE_EXTATTR)
    check_cxx_symbol_exists(acl_get_fd_np "sys/types.h;sys/acl.h" HAVE_BSD_ACL)
  endif()
  if(NOT HAVE_FCOPYFILE AND NOT HAVE_BSD_ACL)
    cmake_push_check_state()
    list(APPEND CMAKE_REQUIRED_LIBRARIES acl attr)
    check_cxx_source_compiles(
      "#include <sys/types.h>
       #include <sys/acl.h>
       #include <acl/libacl.h>
       #include <attr/libattr.h>
       int main() { acl_t a = acl_get_fd(0); acl_free(a); return attr_copy_fd(\"\", 0, \"\", 1, 0, 0); }"
      HAVE_LIBACL)
    cmake_pop_check_state()
    if(HAVE_LIBACL)
      set(vmonedit_acl_libraries acl attr)
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
      # Without them a save could not keep an ACL, and would have to
      # rewrite every file in place: better to say what is missing. The
      # failed answer is not kept, so that the next configure, after the
      # packages are installed, asks again.
      list(APPEND vmonedit_missing "libacl1-dev libattr1-dev (a save keeps a file's ACL and extended attributes)")
      unset(HAVE_LIBACL CACHE)
    else()
      message(STATUS "No calls for ACLs or extended attributes: a save rewrites an existing file in place")
    endif()
  endif()
endif()

# The terminal's capabilities come from its terminfo entry, through
# ncurses's low-level library alone. tiparm is ncurses's; X/Open's tparm
# serves where it is missing.
find_path(TINFO_INCLUDE_DIR term.h)
find_library(TINFO_LIBRARY NAMES tinfo ncursesw ncurses)
if(WIN32)
  # The Windows console host speaks the console's own VT mode: no terminfo.
elseif(NOT TINFO_INCLUDE_DIR OR NOT TINFO_LIBRARY)
  list(APPEND vmonedit_missing "libncurses-dev (the terminal's capabilities, from terminfo)")
elseif(NOT VMONEDIT_POSIX)
  cmake_push_check_state()
  set(CMAKE_REQUIRED_INCLUDES ${TINFO_INCLUDE_DIR})
  set(CMAKE_REQUIRED_LIBRARIES ${TINFO_LIBRARY})
  check_cxx_symbol_exists(tiparm term.h HAVE_TIPARM)
  cmake_pop_check_state()
endif()

# The file services' one file of this system's for copying them, and the
# one answer to whether this build can copy them at all (config.h's
# HAVE_EXTRAS_COPY, which the tests read too): without it a save rewrites
# an existing file in place.
if(HAVE_LIBACL)
  set(vmonedit_extras linux)
elseif(HAVE_BSD_ACL AND HAVE_EXTATTR)
  set(vmonedit_extras freebsd)
elseif(HAVE_FCOPYFILE)
  set(vmonedit_extras macos)
else()
  set(vmonedit_extras none)
endif()
set(vmonedit_extras_source ${PROJECT_SOURCE_DIR}/dosfile/extras_${vmonedit_extras}.cpp)
if(vmonedit_extras STREQUAL "none")
  set(HAVE_EXTRAS_COPY 0)
else()
  set(HAVE_EXTRAS_COPY 1)
endif()

if(vmonedit_missing)
  list(JOIN vmonedit_missing "\n  " missing)
  message(FATAL_ERROR "The build needs these Debian packages, which are not installed:\n  ${missing}")
endif()

# Read-only relocations bound at start-up, where the linker knows them
# (macOS's does not).
check_linker_flag(CXX "-Wl,-z,relro,-z,now" VMONEDIT_HAS_RELRO)

configure_file(${CMAKE_CURRENT_LIST_DIR}/config.h.in ${CMAKE_BINARY_DIR}/generated/config.h)
include_directories(${CMAKE_BINARY_DIR}/generated)
