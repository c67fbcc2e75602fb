# Renders the application icon's one source (icons/verbastra.svg) to PNGs at the icon theme's
# usual sizes at build time. APP_ICON_16 is the small one compiled into the program.

set(APP_ICON_SOURCE ${CMAKE_SOURCE_DIR}/icons/verbastra.svg)
set(APP_ICON_SIZES 16 22 24 32 48 64 128 256)
set(APP_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

add_executable(render_icon ${CMAKE_SOURCE_DIR}/tools/render_icon.cpp)
target_link_libraries(render_icon PRIVATE PkgConfig::DEPS)

set(APP_ICON_PNGS)
foreach(size IN LISTS APP_ICON_SIZES)
  set(png ${APP_ICON_DIR}/${size}x${size}/com.verbastra.app.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${APP_ICON_DIR}/${size}x${size}
    COMMAND render_icon ${APP_ICON_SOURCE} ${size} ${png}
    DEPENDS ${APP_ICON_SOURCE} render_icon
    COMMENT "Rendering the ${size} px application icon"
    VERBATIM)
  list(APPEND APP_ICON_PNGS ${png})
endforeach()
add_custom_target(app_icons ALL DEPENDS ${APP_ICON_PNGS})
set(APP_ICON_16 ${APP_ICON_DIR}/16x16/com.verbastra.app.png)
