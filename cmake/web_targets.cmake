# The WebAssembly programs, built under emcmake:
#   SKYLATCH_WEB_SITE (scripts/build-web: build/web) - the page app/web/index.html with the game
#                                          (skylatch.js, .wasm, .data);
#   skylatch_node.js                     - `skylatch run` under node, on the host's files, for
#                                          comparing traces with the native build.
# The test suite under node is defined in tests/CMakeLists.txt.

set(WEB_PACKAGE ${CMAKE_BINARY_DIR}/package)
set(SKYLATCH_WEB_SITE ${CMAKE_BINARY_DIR}/site CACHE PATH "Where the page and the game's files go")
set(WEB_SITE ${SKYLATCH_WEB_SITE})

# The font atlas bakes a fixed set of characters (engine/platform/gles/font.cpp); the page ships
# DejaVu Sans cut down to exactly those: 33 KB instead of 760 KB.
find_program(PYFTSUBSET pyftsubset REQUIRED)
set(WEB_FONT ${WEB_PACKAGE}/fonts/ui.ttf)
add_custom_command(OUTPUT ${WEB_FONT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_PACKAGE}/fonts
  COMMAND ${PYFTSUBSET} /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
          "--unicodes=U+20-7E,U+A0-FF,U+2013,U+2014,U+2019,U+201C,U+201D,U+2022,U+2026,U+2190-2193,U+2605,U+2665,U+266A,U+2713,U+FFFD"
          --layout-features=kern --no-hinting --notdef-outline --output-file=${WEB_FONT}
  DEPENDS /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  COMMENT "Font subset for the page")

file(GLOB_RECURSE WEB_ASSETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
set(WEB_DATA ${WEB_SITE}/skylatch.data)

# What no frame of a person's play runs is compiled for size, so that the wasm stays under 512 KiB
# gzipped: options, outputs, the headless runner, scripts and recordings, the autopilot, and the
# readers of scene and settings files, which run once a load (a scene's load to its first frame
# takes about 15 ms natively). The frame's own code stays at -O3.
set_source_files_properties(app/recording.cpp app/script.cpp app/cli.cpp app/main.cpp app/options.cpp app/outputs.cpp
  app/runner.cpp app/autopilot.cpp app/game_view.cpp engine/scenefile/json_text.cpp engine/scenefile/scene_loader.cpp
  engine/scenefile/scene_definition.cpp engine/scenefile/scene_source.cpp engine/settings/settings_store.cpp
  engine/services/assets.cpp engine/reflect/type_info.cpp app/session.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS -Oz)

add_executable(skylatch_web app/main.cpp app/cli.cpp ${WEB_FONT})
target_compile_options(skylatch_web PRIVATE ${SKYLATCH_WARNINGS})
target_link_libraries(skylatch_web PRIVATE ${SKYLATCH_OBJECT_LIBS})
set_target_properties(skylatch_web PROPERTIES OUTPUT_NAME skylatch SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${WEB_SITE})
set(WEB_JS_LIBRARY ${CMAKE_SOURCE_DIR}/engine/platform/web/platform_web.js)
set(WEB_JS_HOST_LIBRARY ${CMAKE_SOURCE_DIR}/engine/platform/web/platform_web_host.js)
target_link_options(skylatch_web PRIVATE
  -sENVIRONMENT=web -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=callMain -sINVOKE_RUN=1 -sEXIT_RUNTIME=0
  -lopenal -lidbfs.js "SHELL:--js-library ${WEB_JS_LIBRARY}" "SHELL:--js-library ${WEB_JS_HOST_LIBRARY}"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/scenes@/assets/scenes"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/sounds@/assets/sounds"
  "SHELL:--preload-file ${WEB_PACKAGE}/fonts@/assets/fonts")
set_property(TARGET skylatch_web APPEND PROPERTY LINK_DEPENDS ${WEB_JS_LIBRARY} ${WEB_JS_HOST_LIBRARY} ${WEB_ASSETS} ${WEB_FONT})

# The page, its script, the service worker, the manifest and the icons beside the game, and the
# build's file list with every file's hash and size (app/web/finish-site.mjs). Run at every build:
# it takes a second.
find_program(NODE_FOR_SITE node REQUIRED)
add_custom_target(skylatch_site ALL
  COMMAND ${NODE_FOR_SITE} ${CMAKE_SOURCE_DIR}/app/web/finish-site.mjs ${WEB_SITE} ${CMAKE_SOURCE_DIR}
  DEPENDS skylatch_web
  COMMENT "The page's folder")

add_executable(skylatch_node app/main.cpp app/cli.cpp)
target_compile_options(skylatch_node PRIVATE ${SKYLATCH_WARNINGS})
target_link_libraries(skylatch_node PRIVATE ${SKYLATCH_HEADLESS_LIBS})
target_link_options(skylatch_node PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
