# Per generator, at cpack time: the zip unpacks into a folder of its own;
# NSIS installs into the folder the user chooses and takes no top folder.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
