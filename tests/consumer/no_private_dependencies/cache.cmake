# For `cmake -C`: a consumer configured with this finds none of the kit's
# private dependencies, as on a machine without their development files.
# The find modules beside this file find nothing and come before CMake's
# own; the packages that come with config files of their own are disabled.
set(CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR} CACHE PATH "")
foreach(package nlohmann_json SDL2 SDL2_image)
  set(CMAKE_DISABLE_FIND_PACKAGE_${package} ON CACHE BOOL "")
endforeach()
