# What `cmake --install` puts where (the freedesktop places for the desktop
# entry, icons and AppStream data), and the Debian package made from it.
include(GNUInstallDirs)

# The desktop entry's, icons' and AppStream component's name.
set(KORVA_APP_ID org.korva.KorvaDemo)
set(KORVA_ICON_SIZES 16 22 24 32 48 64 128 256)

# Who makes the package and where the project lives: a packager sets both
# (-DKORVA_MAINTAINER="Name <address>" -DKORVA_HOMEPAGE=https://...). The
# homepage goes into the package, its copyright file and the AppStream data.
set(KORVA_MAINTAINER "korva-demo developers <korva-demo@example.org>" CACHE STRING
  "The Debian package's maintainer, as \"Name <address>\"")
set(KORVA_HOMEPAGE "https://korva-demo.example.org/" CACHE STRING
  "The project's homepage, for the package and the AppStream data")

# The icons are made from the show's own pictures by a tool of the build.
add_executable(korva-icons ${CMAKE_SOURCE_DIR}/tools/icons.cpp)
target_link_libraries(korva-icons PRIVATE korva_outputs)
set(KORVA_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(KORVA_ICON_FILES)
foreach(size ${KORVA_ICON_SIZES})
  list(APPEND KORVA_ICON_FILES ${KORVA_ICON_DIR}/${size}x${size}/apps/${KORVA_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${KORVA_ICON_FILES}
  COMMAND korva-icons ${KORVA_ICON_DIR} ${KORVA_APP_ID} ${KORVA_ICON_SIZES}
  DEPENDS korva-icons
  COMMENT "Making the icons from the show's logo")
add_custom_target(korva_icons ALL DEPENDS ${KORVA_ICON_FILES})

# Pictures of the show as the window shows it, for the README
# (scripts/pictures writes them into docs/).
add_executable(korva-stills ${CMAKE_SOURCE_DIR}/tools/stills.cpp)
target_link_libraries(korva-stills PRIVATE korva_window)

# The manual page: its items of the options and keys written by a tool of
# the build from the program's own tables (as scripts/docs writes the
# README's), the version filled in; compressed as Debian ships manual pages.
add_library(korva_docs STATIC ${CMAKE_SOURCE_DIR}/tools/docs_tables.cpp)
target_include_directories(korva_docs PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(korva_docs PUBLIC korva_cli)
add_executable(korva-docs ${CMAKE_SOURCE_DIR}/tools/docs.cpp)
target_link_libraries(korva-docs PRIVATE korva_docs)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/korva-demo.6
  COMMAND korva-docs man ${CMAKE_SOURCE_DIR}/data/korva-demo.6.in ${CMAKE_BINARY_DIR}/man/korva-demo.6
    PROJECT_VERSION=${PROJECT_VERSION} KORVA_APP_ID=${KORVA_APP_ID}
  DEPENDS korva-docs ${CMAKE_SOURCE_DIR}/data/korva-demo.6.in
  COMMENT "Writing the manual page's options and keys from the program's tables")
find_program(KORVA_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/korva-demo.6.gz
  COMMAND ${KORVA_GZIP} -9 -n -k -f ${CMAKE_BINARY_DIR}/man/korva-demo.6
  DEPENDS ${CMAKE_BINARY_DIR}/man/korva-demo.6
  COMMENT "Compressing the manual page")
add_custom_target(korva_man ALL DEPENDS ${CMAKE_BINARY_DIR}/man/korva-demo.6.gz)

configure_file(${CMAKE_SOURCE_DIR}/data/${KORVA_APP_ID}.metainfo.xml
  ${CMAKE_BINARY_DIR}/data/${KORVA_APP_ID}.metainfo.xml @ONLY)

# The licence in Debian's machine-readable form, and the changelog,
# compressed as Debian ships changelogs.
configure_file(${CMAKE_SOURCE_DIR}/data/copyright.in ${CMAKE_BINARY_DIR}/data/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/changelog ${CMAKE_BINARY_DIR}/data/changelog COPYONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/data/changelog.gz
  COMMAND ${KORVA_GZIP} -9 -n -k -f ${CMAKE_BINARY_DIR}/data/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/data/changelog
  COMMENT "Compressing the changelog")
add_custom_target(korva_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/data/changelog.gz)

install(TARGETS korva-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules, where the program looks for them: ../lib/korva-demo from its
# own directory (frontends/loader/modules.h).
install(TARGETS korva-window korva-video LIBRARY DESTINATION lib/korva-demo)
# Stripped files also lose the compilers' .comment notes, as dh_strip
# strips Debian's packages.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(file ${CMAKE_INSTALL_BINDIR}/korva-demo lib/korva-demo/korva-window.so
                   lib/korva-demo/korva-video.so)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()
install(FILES ${CMAKE_BINARY_DIR}/man/korva-demo.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/data/${KORVA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${KORVA_ICON_SIZES})
  install(FILES ${KORVA_ICON_DIR}/${size}x${size}/apps/${KORVA_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/data/${KORVA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/data/copyright
  ${CMAKE_BINARY_DIR}/data/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korva-demo)

# The Debian package (scripts/package): its dependencies are the Debian
# packages that hold the libraries the program is linked with, as
# dpkg-shlibdeps finds them. Its section is graphics: it shows computer
# graphics and records them as pictures and videos; it is not a game, which
# Debian's section games is for (lintian wants a program in /usr/games there).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva-demo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVA_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1990s VGA graphics demo with a ball object you steer")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A classic PC graphics demo, frame for frame as the original: 320 x 200 pixels\n"
  "in 256 colours, paced by the 70 Hz vertical retrace, with PC-speaker chirps, a\n"
  "wireframe logo, a starfield and a 3D object of shaded balls steered from the\n"
  "keyboard. It also runs without a window to record frames, checksums and sound.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The font of the window's help and on-screen display is data that
# dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# CPack adds postinst and postrm scripts that run ldconfig to any package
# with a shared object under /usr/lib; the modules are no shared libraries
# but the program's own, in a directory the dynamic linker never searches.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_without_ldconfig.cmake)
include(CPack)

if(TARGET korva_install_tests)
  string(REPLACE ";" "," icon_sizes "${KORVA_ICON_SIZES}")
  target_compile_definitions(korva_install_tests PRIVATE
    KORVA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KORVA_APP_ID="${KORVA_APP_ID}"
    KORVA_ICON_SIZES="${icon_sizes}"
    KORVA_HOMEPAGE="${KORVA_HOMEPAGE}"
    KORVA_HARDENED=${KORVA_HARDENED})
  # The documents' tests read what the tool writes, and run it.
  target_link_libraries(korva_install_tests PRIVATE korva_docs)
  target_compile_definitions(korva_install_tests PRIVATE
    KORVA_DOCS_TOOL="$<TARGET_FILE:korva-docs>")
  add_dependencies(korva_install_tests korva_icons korva_man korva_changelog korva-stills
    korva-docs)
endif()
