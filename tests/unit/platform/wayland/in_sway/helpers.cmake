# Each test starts a headless sway of its own.
set(label wayland)
# The GTK window the keystroke tests type into; the test finds it by its built path.
add_executable(wayland_text_entry ${area_dir}/text_entry_app.cpp)
target_link_libraries(wayland_text_entry PRIVATE PkgConfig::DEPS)
add_dependencies(unit_${area} wayland_text_entry)
target_compile_definitions(unit_${area} PRIVATE TEXT_ENTRY_PROGRAM="$<TARGET_FILE:wayland_text_entry>")
