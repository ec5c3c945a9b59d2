# Third-party libraries for the WebAssembly build. Emscripten restricts find_package to its own
# sysroot and pkg-config would hand out the host's libraries, so each one is built or wrapped here:
#   Bullet  - compiled from its source package (fetched by scripts/build-web into
#             SKYLATCH_BULLET_SOURCE_DIR) through its three unity files;
#   json    - header only, from an include folder that holds nothing but nlohmann/ and stb/
#             (the host's whole /usr/include would shadow Emscripten's C headers);
#   stb     - the same headers with one implementation unit.

set(SKYLATCH_BULLET_SOURCE_DIR "" CACHE PATH "Bullet's source tree (the folder holding src/)")
if(NOT EXISTS "${SKYLATCH_BULLET_SOURCE_DIR}/src/btBulletDynamicsAll.cpp")
  message(FATAL_ERROR "SKYLATCH_BULLET_SOURCE_DIR must name Bullet's source tree; scripts/build-web fetches it")
endif()
add_library(web_bullet STATIC
  ${SKYLATCH_BULLET_SOURCE_DIR}/src/btLinearMathAll.cpp
  ${SKYLATCH_BULLET_SOURCE_DIR}/src/btBulletCollisionAll.cpp
  ${SKYLATCH_BULLET_SOURCE_DIR}/src/btBulletDynamicsAll.cpp)
target_include_directories(web_bullet SYSTEM PUBLIC ${SKYLATCH_BULLET_SOURCE_DIR}/src)
target_compile_options(web_bullet PRIVATE -w -O2)
target_compile_definitions(web_bullet PRIVATE NDEBUG)
add_library(PkgConfig::BULLET ALIAS web_bullet)

set(WEB_HEADERS ${CMAKE_BINARY_DIR}/third_party_include)
file(MAKE_DIRECTORY ${WEB_HEADERS})
foreach(dir nlohmann stb)
  if(NOT EXISTS ${WEB_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${WEB_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(web_json INTERFACE)
target_include_directories(web_json SYSTEM INTERFACE ${WEB_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS web_json)

add_library(web_stb STATIC ${CMAKE_SOURCE_DIR}/cmake/stb_implementation.c)
target_include_directories(web_stb SYSTEM PUBLIC ${WEB_HEADERS} ${WEB_HEADERS}/stb)
target_compile_options(web_stb PRIVATE -w -Os)
add_library(PkgConfig::STB ALIAS web_stb)

# Googletest from the source that Debian's libgtest-dev installs, for the suite under node.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)  # defines GTest::*
endif()
