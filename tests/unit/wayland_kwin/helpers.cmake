# The GTK window the keystroke tests type into (built for wayland_keyboard); found by its built path.
add_dependencies(unit_${area} wayland_text_entry)
target_compile_definitions(unit_${area} PRIVATE TEXT_ENTRY_PROGRAM="$<TARGET_FILE:wayland_text_entry>")
