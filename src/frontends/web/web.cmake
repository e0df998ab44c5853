# The web player. Its logic (pacing, sound by the tick, the page's address,
# the picture's bytes; keys and seeking are the shared player's) is plain
# C++ and builds everywhere, so the native tests cover it; with
# emscripten the page is built too, in two forms: a folder for a web server
# (index.html, index.js, index.wasm) and one self-contained korva-demo.html.
set(KORVA_WEB_DIR ${CMAKE_SOURCE_DIR}/src/frontends/web)

add_library(korva_web_player STATIC ${KORVA_WEB_DIR}/player.cpp)
target_link_libraries(korva_web_player PUBLIC korva_player)

if(NOT EMSCRIPTEN)
  return()
endif()

set(KORVA_WEB_EXPORTS
  _korva_open _korva_close _korva_error _korva_from _korva_frames _korva_run_to _korva_play
  _korva_tick _korva_frame _korva_time _korva_exited _korva_status _korva_console _korva_samples
  _korva_sample_count _korva_sound_restarted _korva_key _korva_command _korva_paused _korva_help
  _korva_key_help _korva_picture _korva_rgba _korva_indices_picture _korva_indices _korva_palette
  _korva_palette_changed _korva_retake_picture _korva_changed_first _korva_changed_count
  _korva_checksum _korva_key_file _korva_share _korva_fit _korva_renderer _korva_choose_picture
  _korva_picture_line _korva_wind _korva_unwind _korva_bar _korva_chapter _korva_bar_mark
  _korva_bar_position _korva_bar_target _korva_bar_input _korva_held _korva_bar_shown _malloc
  _free)
list(JOIN KORVA_WEB_EXPORTS "," KORVA_WEB_EXPORT_LIST)

# The module's options; a page adds its shell and its script.
set(KORVA_WEB_MODULE_OPTIONS
  "SHELL:-s ENVIRONMENT=web"
  "SHELL:-s FILESYSTEM=0"
  "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s INITIAL_MEMORY=16777216"
  "SHELL:-s EXPORTED_FUNCTIONS=${KORVA_WEB_EXPORT_LIST}"
  "SHELL:-s INCOMING_MODULE_JS_API=[onRuntimeInitialized]"
  "SHELL:-s MINIFY_HTML=0"
  # Emscripten's small allocator: the page allocates little and seldom (a
  # snapshot of the show every few seconds), and it is some 3 KB smaller,
  # gzipped, than the default one.
  "SHELL:-s MALLOC=emmalloc"
  # The module's code is optimised for size once more as it is linked.
  "-Oz")
set(KORVA_WEB_LINK_OPTIONS ${KORVA_WEB_MODULE_OPTIONS}
  "SHELL:--shell-file ${KORVA_WEB_DIR}/shell.html"
  "SHELL:--post-js ${KORVA_WEB_DIR}/page.js")
set(KORVA_WEB_LINK_DEPENDS ${KORVA_WEB_DIR}/shell.html ${KORVA_WEB_DIR}/page.js)

# The folder for a web server.
add_executable(korva_web_page ${KORVA_WEB_DIR}/entry.cpp)
target_link_libraries(korva_web_page PRIVATE korva_web_player)
target_link_options(korva_web_page PRIVATE ${KORVA_WEB_LINK_OPTIONS})
set_target_properties(korva_web_page PROPERTIES
  OUTPUT_NAME index SUFFIX ".html"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/page
  LINK_DEPENDS "${KORVA_WEB_LINK_DEPENDS}")

# One file that plays when opened from disk: script and module inlined.
add_executable(korva_web_single ${KORVA_WEB_DIR}/entry.cpp)
target_link_libraries(korva_web_single PRIVATE korva_web_player)
target_link_options(korva_web_single PRIVATE ${KORVA_WEB_LINK_OPTIONS} "SHELL:-s SINGLE_FILE=1")
set_target_properties(korva_web_single PROPERTIES
  OUTPUT_NAME korva-demo SUFFIX ".html"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS "${KORVA_WEB_LINK_DEPENDS}")

# The reference page the picture's cost is measured against
# (bench/frontends/web/picture-cost.mjs): the same module and sound, the
# plainest picture.
set(KORVA_WEB_BARE_DIR ${CMAKE_SOURCE_DIR}/bench/frontends/web)
add_executable(korva_web_bare ${KORVA_WEB_DIR}/entry.cpp)
target_link_libraries(korva_web_bare PRIVATE korva_web_player)
target_link_options(korva_web_bare PRIVATE ${KORVA_WEB_MODULE_OPTIONS}
  "SHELL:--shell-file ${KORVA_WEB_BARE_DIR}/bare.html"
  "SHELL:--post-js ${KORVA_WEB_BARE_DIR}/bare.js")
set_target_properties(korva_web_bare PROPERTIES
  OUTPUT_NAME index SUFFIX ".html"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bare
  LINK_DEPENDS "${KORVA_WEB_BARE_DIR}/bare.html;${KORVA_WEB_BARE_DIR}/bare.js")
