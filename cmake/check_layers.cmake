# cmake -DSOURCE_DIR=<repo> -DSTAMP=<file> -P check_layers.cmake
#
# Fails when a file of src/ includes (with quotes) a header of a layer above its own. A layer
# is a folder:
#   sys       src/sys/        may include sys/
#   ui        src/ui/         may include sys/ and ui/
#   headless  src/headless/   may include sys/, headless/ and the generated headers
#   windowed  src/windowed/   may include sys/, ui/, headless/, windowed/ and the generated headers
#   launcher  src/launcher/   may include any of them
# A folder of src/ that is none of these fails too, since no library would build it, and so
# does a source file beside src/main.cpp, which is the process entry alone.
# System headers are not checked here: a library sees SDL's only when it links SDL.
cmake_minimum_required(VERSION 3.25)

set(violations "")

# Appends "<file>: "<header>"" for every quoted include of `files` that `allowed` rejects.
function(check_layer layer allowed)
  foreach(file IN LISTS ARGN)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      if(NOT header MATCHES "${allowed}")
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        list(APPEND violations "  ${shown} (${layer}) includes \"${header}\"")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

set(layer_folders sys ui headless windowed launcher)
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE_DIR}/src/${entry}" AND NOT entry IN_LIST layer_folders)
    list(APPEND violations "  src/${entry}/ is no layer's folder (sys, ui, headless, windowed, launcher)")
  elseif(NOT IS_DIRECTORY "${SOURCE_DIR}/src/${entry}" AND NOT entry STREQUAL "main.cpp")
    list(APPEND violations "  src/${entry} is in no layer's folder")
  endif()
endforeach()

file(GLOB sys_files "${SOURCE_DIR}/src/sys/*.cpp" "${SOURCE_DIR}/src/sys/*.hpp")
file(GLOB ui_files "${SOURCE_DIR}/src/ui/*.cpp" "${SOURCE_DIR}/src/ui/*.hpp")
file(GLOB_RECURSE headless_files "${SOURCE_DIR}/src/headless/*.cpp" "${SOURCE_DIR}/src/headless/*.hpp")
file(GLOB windowed_files "${SOURCE_DIR}/src/windowed/*.cpp" "${SOURCE_DIR}/src/windowed/*.hpp")

check_layer(sys "^sys/" ${sys_files})
check_layer(ui "^(sys|ui)/" ${ui_files})
# The headers generated into the build folder, by their bare names.
set(generated "(build_settings|embedded_assets|version)\\.hpp$")
check_layer(headless "^((sys|headless)/|${generated})" ${headless_files})
check_layer(windowed "^((sys|ui|headless|windowed)/|${generated})" ${windowed_files})

if(violations)
  list(JOIN violations "\n" shown)
  message(FATAL_ERROR "Includes that reach a layer above their own:\n${shown}\n"
    "sys/ is below ui/ and headless/; both are below windowed/, which is below launcher/.")
endif()
file(TOUCH "${STAMP}")
