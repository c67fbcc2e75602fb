# A compositor stand-in offering no globals comes from libwayland-server.
target_link_libraries(unit_${area} PRIVATE wayland-server)
