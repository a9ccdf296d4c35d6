# cmake -DSOURCE_DIR=<repo> -DWINDOWED_FILE_REGEX=<regex> -DSTAMP=<file> -P check_layers.cmake
#
# Fails when a file of src/ includes (with quotes) a header of a layer above its own:
#   sys       src/sys/                           may include sys/
#   ui        src/ui/                            may include sys/ and ui/
#   headless  src/*.cpp|hpp but windowed ones    may include sys/ and the headless modules
#   windowed  src/launcher/, windowed modules    may include any of them
# System headers are not checked here: a library sees SDL's only when it links SDL.
cmake_minimum_required(VERSION 3.25)

set(violations "")

# Appends "<file>: "<header>"" for every quoted include of `files` that `allowed` rejects.
function(check_layer layer allowed)
  foreach(file IN LISTS ARGN)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      set(ok FALSE)
      if(header MATCHES "${allowed}")
        set(ok TRUE)
      endif()
      # A headless file may not reach the windowed modules of src/ either.
      if(layer STREQUAL "headless" AND "/src/${header}" MATCHES "${WINDOWED_FILE_REGEX}")
        set(ok FALSE)
      endif()
      if(NOT ok)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        list(APPEND violations "  ${shown} (${layer}) includes \"${header}\"")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

file(GLOB sys_files "${SOURCE_DIR}/src/sys/*.cpp" "${SOURCE_DIR}/src/sys/*.hpp")
file(GLOB ui_files "${SOURCE_DIR}/src/ui/*.cpp" "${SOURCE_DIR}/src/ui/*.hpp")
file(GLOB headless_files "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.hpp")
list(REMOVE_ITEM headless_files "${SOURCE_DIR}/src/main.cpp")
list(FILTER headless_files EXCLUDE REGEX "${WINDOWED_FILE_REGEX}")

check_layer(sys "^sys/" ${sys_files})
check_layer(ui "^(sys|ui)/" ${ui_files})
check_layer(headless "^(sys/|[^/]+$)" ${headless_files})

if(violations)
  list(JOIN violations "\n" shown)
  message(FATAL_ERROR "Includes that reach a layer above their own:\n${shown}\n"
    "sys/ is below ui/ and the headless modules; ui/ and the headless modules are below "
    "src/launcher/ and the windowed modules.")
endif()
file(TOUCH "${STAMP}")
