# Each test starts a headless KWin of its own.
set(label wayland)
# The GTK window the keystroke tests type into (built in ../in_sway); found by its built path.
add_dependencies(unit_${area} wayland_text_entry)
target_compile_definitions(unit_${area} PRIVATE TEXT_ENTRY_PROGRAM="$<TARGET_FILE:wayland_text_entry>")
