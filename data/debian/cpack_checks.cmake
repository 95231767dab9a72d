# Read by cpack before it packs. A Debian package whose library dependencies were not worked out
# from the binary installs where the program cannot start: refuse to make one.
if(CPACK_GENERATOR STREQUAL "DEB")
  # On the PATH only, as a packager's shell finds it.
  find_program(VELARNOTE_DPKG_SHLIBDEPS_AT_PACK_TIME dpkg-shlibdeps NO_DEFAULT_PATH PATHS ENV PATH)
  if(NOT VELARNOTE_DPKG_SHLIBDEPS_AT_PACK_TIME)
    message(FATAL_ERROR "dpkg-shlibdeps was not found, so the package's library dependencies cannot be "
                        "worked out. Install dpkg-dev (scripts/install-deps.sh build) and run cpack again.")
  endif()
endif()
