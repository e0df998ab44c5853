# What `cmake --install` puts where, and the Debian package made from it.

set(KORVA_APP_ID org.korva.KorvaDemo)
set(KORVA_ICON_SIZES 16 22 24 32 48 64 128 256)

# The icons are made from the show's own pictures by a tool of the build.
add_executable(korva-icons ${CMAKE_SOURCE_DIR}/tools/icons.cpp)
target_link_libraries(korva-icons PRIVATE korva_output)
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
target_link_libraries(korva-stills PRIVATE korva_output)
