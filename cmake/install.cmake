# What `cmake --install` puts where (the freedesktop places for the desktop
# entry, icons and AppStream data), and the Debian package made from it.
include(GNUInstallDirs)

# The desktop entry's, icons' and AppStream component's name.
set(KORVA_APP_ID org.korva.KorvaDemo)
set(KORVA_ICON_SIZES 16 22 24 32 48 64 128 256)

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

# The manual page, with the version filled in, compressed as Debian ships
# manual pages.
configure_file(${CMAKE_SOURCE_DIR}/data/korva-demo.6.in ${CMAKE_BINARY_DIR}/man/korva-demo.6 @ONLY)
find_program(KORVA_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/korva-demo.6.gz
  COMMAND ${KORVA_GZIP} -9 -n -k -f ${CMAKE_BINARY_DIR}/man/korva-demo.6
  DEPENDS ${CMAKE_BINARY_DIR}/man/korva-demo.6
  COMMENT "Compressing the manual page")
add_custom_target(korva_man ALL DEPENDS ${CMAKE_BINARY_DIR}/man/korva-demo.6.gz)

configure_file(${CMAKE_SOURCE_DIR}/data/${KORVA_APP_ID}.metainfo.xml
  ${CMAKE_BINARY_DIR}/data/${KORVA_APP_ID}.metainfo.xml @ONLY)

install(TARGETS korva-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules, where the program looks for them: ../lib/korva-demo from its
# own directory (frontends/loader/modules.h).
install(TARGETS korva-window korva-video LIBRARY DESTINATION lib/korva-demo)
install(FILES ${CMAKE_BINARY_DIR}/man/korva-demo.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/data/${KORVA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${KORVA_ICON_SIZES})
  install(FILES ${KORVA_ICON_DIR}/${size}x${size}/apps/${KORVA_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/data/${KORVA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korva-demo)

# The Debian package (scripts/package): its dependencies are the Debian
# packages that hold the libraries the program is linked with, as
# dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva-demo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "korva-demo developers <korva-demo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1990s VGA graphics demo with a ball object you steer")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A classic PC graphics demo, frame for frame as the original: 320 x 200 pixels\n"
  "in 256 colours, paced by the 70 Hz vertical retrace, with PC-speaker chirps, a\n"
  "wireframe logo, a starfield and a 3D object of shaded balls steered from the\n"
  "keyboard. It also runs without a window to record frames, checksums and sound.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The font of the window's help and on-screen display is data that
# dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(TARGET korva_install_tests)
  string(REPLACE ";" "," icon_sizes "${KORVA_ICON_SIZES}")
  target_compile_definitions(korva_install_tests PRIVATE
    KORVA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KORVA_APP_ID="${KORVA_APP_ID}"
    KORVA_ICON_SIZES="${icon_sizes}")
  add_dependencies(korva_install_tests korva_icons korva_man korva-stills)
endif()
