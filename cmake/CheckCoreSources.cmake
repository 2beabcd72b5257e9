# The core library is widget-free: its engines and workflows run in the CLI
# and in tests without a display. This check refuses, at configure time:
#   - a core source that includes a QtWidgets header (<QLabel>, <QtWidgets/...>)
#     or a header that belongs to the GUI library ("frame/MainWindow.h");
#   - a source file in a subsystem folder that is on neither list, so a new
#     file cannot silently land in the wrong library or in none.
#
# Used in two ways:
#   include() + quillary_check_core_sources(<lists file>)   (configure time)
#   cmake -DQUILLARY_SOURCE_LISTS=<lists file> -P CheckCoreSources.cmake
# The lists file sets QUILLARY_CORE_FILES, QUILLARY_GUI_FILES (absolute
# paths), QUILLARY_SOURCE_FOLDERS (folders whose *.cpp/*.h must all be listed),
# QUILLARY_SRC_ROOT (where "dir/File.h" includes resolve) and
# QUILLARY_WIDGETS_DIR (the QtWidgets include folder).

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

  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Widget-free core check failed:\n  ${text}\n"
            "Move the file to the GUI list, or move the widget code out of it.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND QUILLARY_SOURCE_LISTS)
  quillary_check_core_sources(${QUILLARY_SOURCE_LISTS})
endif()
