# Run by CPack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# takes out the postinst and postrm that CPack writes for any shared object
# under /usr/lib. Each only runs ldconfig, which caches the libraries of the
# dynamic linker's directories; the program's modules in /usr/lib/korva-demo
# are loaded by their path and are in none of those. A maintainer script
# that does anything else stops the packaging rather than being dropped.
find_program(KORVA_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig")
  file(REMOVE_RECURSE "${tree}")
  # With the archive's own modes whatever the caller's umask.
  execute_process(COMMAND sh -c "umask 022 && exec \"$0\" --raw-extract \"$1\" \"$2\""
    "${KORVA_DPKG_DEB}" "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(NOT EXISTS "${path}")
      continue()
    endif()
    file(READ "${path}" text)
    if(NOT text MATCHES
       "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")
      message(FATAL_ERROR "${deb}: ${script} does more than run ldconfig:\n${text}")
    endif()
    file(REMOVE "${path}")
    set(changed TRUE)
  endforeach()
  if(changed)
    execute_process(COMMAND "${KORVA_DPKG_DEB}" --root-owner-group --build "${tree}" "${deb}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
