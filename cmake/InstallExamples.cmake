# Run by `cmake --install` (install(SCRIPT)): installs the examples that
# start the program, each naming it where this install puts it. The files
# in examples/ name it where the default install puts it
# (/usr/local/bin/tovalex); an install with another prefix (make install
# PREFIX=/usr) must not leave a crontab line or a service that starts a
# program that is not there. Set before: TOVALEX_SOURCE_DIR, TOVALEX_BINDIR
# and TOVALEX_EXAMPLEDIR (relative to the prefix, or absolute) and
# TOVALEX_PROGRAM_EXAMPLES (file names in examples/).
foreach(dir IN ITEMS BINDIR EXAMPLEDIR)
  if(IS_ABSOLUTE "${TOVALEX_${dir}}")
    set(full_${dir} "${TOVALEX_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${TOVALEX_${dir}}")
  endif()
endforeach()
foreach(name IN LISTS TOVALEX_PROGRAM_EXAMPLES)
  file(READ "${TOVALEX_SOURCE_DIR}/examples/${name}" text)
  string(REPLACE "/usr/local/bin/tovalex" "${full_BINDIR}/tovalex" text "${text}")
  set(target "$ENV{DESTDIR}${full_EXAMPLEDIR}/${name}")
  message(STATUS "Installing: ${target}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${full_EXAMPLEDIR}")
  file(WRITE "${target}" "${text}")
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${full_EXAMPLEDIR}/${name}")
endforeach()
