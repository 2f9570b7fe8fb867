file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# A cross build's programs run through its emulator, and the pkg-config
# builds use its compiler (both given in the environment).
separate_arguments(emulator UNIX_COMMAND "$ENV{VANTORIX_EMULATOR}")
set(cxx c++)
if(DEFINED ENV{CXX})
  separate_arguments(cxx UNIX_COMMAND "$ENV{CXX}")
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
# The consumer is built with the same sanitizer flags as the library it links.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
# Only the public headers are installed.
file(GLOB_RECURSE installed RELATIVE ${prefix}/include ${prefix}/include/*)
list(SORT installed)
if(NOT installed STREQUAL "${EXPECTED_HEADERS}")
  message(FATAL_ERROR "installed headers: ${installed}\nexpected: ${EXPECTED_HEADERS}")
endif()
run(${emulator} ${WORK_DIR}/build/consumer)

# A consumer of the shared library needs none of the kit's private
# dependencies: it builds on a machine without them.
run(${CMAKE_COMMAND} -C ${CMAKE_CURRENT_LIST_DIR}/no_private_dependencies/cache.cmake
  -S ${SOURCE_DIR} -B ${WORK_DIR}/build-alone -DCMAKE_PREFIX_PATH=${prefix}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build-alone)
run(${emulator} ${WORK_DIR}/build-alone/consumer)
# Naming the static library among the components makes them required: the
# first one missing is named when the package is looked for.
execute_process(COMMAND ${CMAKE_COMMAND} -C ${CMAKE_CURRENT_LIST_DIR}/no_private_dependencies/cache.cmake
  -S ${SOURCE_DIR} -B ${WORK_DIR}/build-static -DCMAKE_PREFIX_PATH=${prefix} -DCONSUMER_COMPONENTS=static
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT "${out}${err}" MATCHES "CURL")
  message(FATAL_ERROR "a static consumer without the dependencies was not told which one is missing:\n${out}\n${err}")
endif()

# With pkg-config. Sets OUT to the compiler's arguments for the package.
function(pkg_config_flags out package)
  execute_process(COMMAND pkg-config --cflags --libs ${package} OUTPUT_VARIABLE flags ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config ${package}: ${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS} ${flags} ${LINK_FLAGS}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()
# The shared library needs no other package's file: the search path holds
# only the kit's.
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig)
pkg_config_flags(flags vantorix_sdk)
run(${cxx} -std=c++20 ${SOURCE_DIR}/main.cpp -o ${WORK_DIR}/consumer-pc ${flags} -Wl,-rpath,${prefix}/lib)
run(${emulator} ${WORK_DIR}/consumer-pc)
# The static library brings what it links: from the host's packages, so not
# in a cross build.
if(emulator)
  return()
endif()
unset(ENV{PKG_CONFIG_LIBDIR})
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
pkg_config_flags(flags vantorix_sdk_static)
run(${cxx} -std=c++20 ${SOURCE_DIR}/main.cpp -o ${WORK_DIR}/consumer-pc-static ${flags})
run(${emulator} ${WORK_DIR}/consumer-pc-static)
