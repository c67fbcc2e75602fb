# Builds the front end with Vite and turns its files into a Brotli-compressed C++ table.

find_program(NPM_EXECUTABLE npm REQUIRED)
set(FRONTEND_OUT ${CMAKE_BINARY_DIR}/frontend)
set(FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend.stamp)
file(GLOB_RECURSE FRONTEND_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/frontend/*.ts ${CMAKE_SOURCE_DIR}/frontend/*.tsx
  ${CMAKE_SOURCE_DIR}/frontend/*.css ${CMAKE_SOURCE_DIR}/frontend/*.html)

if(NOT EXISTS ${CMAKE_SOURCE_DIR}/node_modules)
  message(STATUS "Installing the front end's npm packages")
  execute_process(COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci failed")
  endif()
endif()

# Deployment settings come from the environment of the configure step and are remembered by this
# build folder; they go to Vite through a private file (never a command line, which build logs show).
set(DEPLOYMENT_FILE ${CMAKE_BINARY_DIR}/deployment.json)
set(deployment_json "{}")
foreach(name VERBASTRA_API_URL VERBASTRA_DOMAIN VERBASTRA_BUILTIN_KEY)
  if(DEFINED ENV{${name}})
    set(${name} "$ENV{${name}}" CACHE INTERNAL "deployment setting")
  endif()
  set(value "${${name}}")
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(JSON deployment_json SET "${deployment_json}" ${name} "\"${value}\"")
endforeach()
file(CONFIGURE OUTPUT ${DEPLOYMENT_FILE} CONTENT "${deployment_json}\n" @ONLY)
file(CHMOD ${DEPLOYMENT_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)

# The same build writes the package's copyright file from the npm packages it really bundled.
set(PACKAGE_COPYRIGHT_FILE ${CMAKE_BINARY_DIR}/copyright)
file(GLOB PACKAGING_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/*.ts ${CMAKE_SOURCE_DIR}/packaging/*.copyright)
add_custom_command(
  OUTPUT ${FRONTEND_STAMP}
  BYPRODUCTS ${PACKAGE_COPYRIGHT_FILE}
  COMMAND ${CMAKE_COMMAND} -E env VERBASTRA_FRONTEND_OUT=${FRONTEND_OUT} VERBASTRA_DEPLOYMENT_FILE=${DEPLOYMENT_FILE}
          VERBASTRA_COPYRIGHT_FILE=${PACKAGE_COPYRIGHT_FILE}
          ${NPM_EXECUTABLE} exec --no -- vite build --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${FRONTEND_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${FRONTEND_SOURCES} ${CMAKE_SOURCE_DIR}/vite.config.ts ${CMAKE_SOURCE_DIR}/package-lock.json
          ${DEPLOYMENT_FILE} ${CMAKE_SOURCE_DIR}/LICENSE ${PACKAGING_SOURCES}
  COMMENT "Building the front end"
  VERBATIM)

add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::DEPS)

set(EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${EMBEDDED_ASSETS_CPP}
  COMMAND embed_assets ${FRONTEND_OUT} ${EMBEDDED_ASSETS_CPP}
  DEPENDS ${FRONTEND_STAMP} embed_assets
  COMMENT "Embedding the front end"
  VERBATIM)
