# Fails when a source file of a layer of src/ includes a header of a layer that it may not use.
# Linking only downward catches calls upward, but not a header-only use of a layer above; this
# does. Run by the build (see src/CMakeLists.txt) as
#   cmake -DSRC=<src> -DLAYERS=<layer=allowed,allowed;...> -DSTAMP=<file> -P check_layers.cmake
# A layer is a folder below src/ ("platform/win32" is one of its own); the folder of an include
# is its first path element, or the first two for platform/win32.
cmake_minimum_required(VERSION 3.25)

# Only the layers themselves are checked: a generated header (brindlemark/version.h) is no layer.
set(layers "")
foreach(entry IN LISTS LAYERS)
  string(REGEX REPLACE "=.*$" "" name "${entry}")
  list(APPEND layers ${name})
endforeach()

set(problems "")
foreach(entry IN LISTS LAYERS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 layer)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  list(APPEND allowed ${layer})
  file(GLOB files "${SRC}/${layer}/*.cpp" "${SRC}/${layer}/*.hpp" "${SRC}/${layer}/*.h")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      if(header MATCHES "^platform/win32/")
        set(target "platform/win32")
      else()
        string(REGEX REPLACE "/.*$" "" target "${header}")
      endif()
      if(target IN_LIST layers AND NOT target IN_LIST allowed)
        file(RELATIVE_PATH where "${SRC}" "${file}")
        string(APPEND problems "\n  src/${where} includes \"${header}\" (${layer} may use: ${allowed})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "A layer of src/ includes a layer above it:${problems}")
endif()
file(TOUCH "${STAMP}")
