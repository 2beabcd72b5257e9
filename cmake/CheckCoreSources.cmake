# The core library is widget-free: its engines and workflows run in the CLI
# and in tests without a display. And the folders of src/ stand in layers, so
# every dependency points down. This check refuses, at configure time:
#   - a core source that includes a QtWidgets header (<QLabel>, <QtWidgets/...>)
#     or a header that belongs to the GUI library ("screens/MainWindow.h");
#   - a source file in a subsystem folder that is on neither list, so a new
#     file cannot silently land in the wrong library or in none;
#   - a source under src/ that includes a header of a folder on its own or a
#     higher row of cmake/Layers.cmake, or of a folder that is on no row, and a
#     folder of src/ that is on no row.
#
# Used in two ways:
#   include() + quillary_check_core_sources(<lists file>)   (configure time)
#   cmake -DQUILLARY_SOURCE_LISTS=<lists file> -P CheckCoreSources.cmake
# The lists file sets QUILLARY_CORE_FILES, QUILLARY_GUI_FILES (absolute
# paths), QUILLARY_SOURCE_FOLDERS (folders whose *.cpp/*.h must all be listed),
# QUILLARY_SRC_ROOT (where "dir/File.h" includes resolve; every folder in it
# is held to the layers) and QUILLARY_WIDGETS_DIR (the QtWidgets include
# folder).

cmake_policy(VERSION 3.25) # also when run as a script (if(... IN_LIST ...))
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# Sets `layer_problems` in the caller: every folder of `src_root` on no row,
# and every include under `src_root` that points up or across the layers.
function(_quillary_check_layers src_root)
  set(found)
  set(row 0)
  foreach(entry IN LISTS QUILLARY_LAYERS)
    separate_arguments(folders UNIX_COMMAND "${entry}")
    foreach(folder IN LISTS folders)
      set(_layer_${folder} ${row})
    endforeach()
    math(EXPR row "${row} + 1")
  endforeach()

  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${src_root} ${src_root}/*)
  list(SORT entries)
  foreach(folder IN LISTS entries)
    if(NOT IS_DIRECTORY ${src_root}/${folder})
      continue()
    endif()
    if(NOT DEFINED _layer_${folder})
      list(APPEND found "${src_root}/${folder}/ is on no row of cmake/Layers.cmake")
      continue()
    endif()
    file(GLOB_RECURSE sources ${src_root}/${folder}/*.cpp ${src_root}/${folder}/*.h)
    list(SORT sources)
    foreach(f IN LISTS sources)
      file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^/>\"]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
        string(REGEX REPLACE "/.*$" "" target "${header}")
        if(target STREQUAL folder)
          continue()
        elseif(NOT DEFINED _layer_${target})
          # A library's own folder (<QCoro/...>), unless it is one of ours.
          if(IS_DIRECTORY ${src_root}/${target})
            list(APPEND found "${f} includes \"${header}\", but ${target}/ is on no row of cmake/Layers.cmake")
          endif()
        elseif(DEFINED QUILLARY_LAYER_ONLY_${folder})
          if(NOT target IN_LIST QUILLARY_LAYER_ONLY_${folder})
            list(JOIN QUILLARY_LAYER_ONLY_${folder} "/, " allowed)
            list(APPEND found "${f} includes \"${header}\", but ${folder}/ may include only ${allowed}/")
          endif()
        elseif(_layer_${target} EQUAL _layer_${folder})
          list(APPEND found "${f} includes \"${header}\", but ${folder}/ and ${target}/ share a layer")
        elseif(_layer_${target} GREATER _layer_${folder})
          list(APPEND found "${f} includes \"${header}\", but ${target}/ is on a higher layer than ${folder}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(layer_problems ${found} PARENT_SCOPE)
endfunction()

function(quillary_check_core_sources lists_file)
  include(${lists_file})

  # Every class and module header of QtWidgets, as a set of variables.
  if(QUILLARY_WIDGETS_DIR)
    file(GLOB widget_headers RELATIVE ${QUILLARY_WIDGETS_DIR} ${QUILLARY_WIDGETS_DIR}/*)
    foreach(h IN LISTS widget_headers)
      set(_widget_${h} TRUE)
    endforeach()
  endif()
  foreach(f IN LISTS QUILLARY_GUI_FILES)
    set(_gui_${f} TRUE)
  endforeach()
  foreach(f IN LISTS QUILLARY_CORE_FILES)
    set(_core_${f} TRUE)
  endforeach()

  set(problems)
  foreach(folder IN LISTS QUILLARY_SOURCE_FOLDERS)
    file(GLOB present ${folder}/*.cpp ${folder}/*.h)
    foreach(f IN LISTS present)
      get_filename_component(name ${f} NAME)
      if(name STREQUAL "main.cpp")
        continue()
      endif()
      if(NOT _core_${f} AND NOT _gui_${f})
        list(APPEND problems "${f} is on neither the core nor the GUI list of its folder's CMakeLists.txt")
      elseif(_core_${f} AND _gui_${f})
        list(APPEND problems "${f} is on both the core and the GUI list")
      endif()
    endforeach()
  endforeach()

  foreach(f IN LISTS QUILLARY_CORE_FILES)
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      if(header MATCHES "^QtWidgets/" OR header STREQUAL "QtWidgets" OR _widget_${header})
        list(APPEND problems "${f} is a core source but includes the QtWidgets header <${header}>")
      elseif(_gui_${QUILLARY_SRC_ROOT}/${header})
        list(APPEND problems "${f} is a core source but includes \"${header}\", which belongs to the GUI library")
      endif()
    endforeach()
  endforeach()

  _quillary_check_layers(${QUILLARY_SRC_ROOT})

  set(text "")
  if(problems)
    list(JOIN problems "\n  " listed)
    string(APPEND text "Widget-free core check failed:\n  ${listed}\n"
           "Move the file to the GUI list, or move the widget code out of it.\n")
  endif()
  if(layer_problems)
    list(JOIN layer_problems "\n  " listed)
    string(APPEND text "Layer check failed:\n  ${listed}\n"
           "A folder includes only itself and the folders on lower rows of cmake/Layers.cmake: move the "
           "helper down, or let the higher folder extend the lower one through a hook.\n")
  endif()
  if(text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND QUILLARY_SOURCE_LISTS)
  quillary_check_core_sources(${QUILLARY_SOURCE_LISTS})
endif()
