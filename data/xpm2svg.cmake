# Draws the icon's text pixel map as an SVG: one square per pixel (a run of
# equal pixels in a row becomes one rectangle), transparent pixels left out, so
# that the scalable icon shows exactly the pixels of the 32 x 32 PNG.
#
#   cmake -DIN=ventrobik.xpm -DOUT=ventrobik.svg -P xpm2svg.cmake
#
# Reads XPM 3 in C syntax with colours written as #RRGGBB or None, like mkicon.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED IN OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DIN=icon.xpm -DOUT=icon.svg -P xpm2svg.cmake")
endif()

file(READ "${IN}" text)

# CMake lists split at ';' and treat '[' ']' specially: stand-ins that keep
# every pixel one character wide.
string(ASCII 1 semicolon_standin)
string(ASCII 2 open_standin)
string(ASCII 3 close_standin)
string(REPLACE ";" "${semicolon_standin}" text "${text}")
string(REPLACE "[" "${open_standin}" text "${text}")
string(REPLACE "]" "${close_standin}" text "${text}")

if(NOT text MATCHES "^[ \t\r\n]*/\\*[ \t]*XPM[ \t]*\\*/")
  message(FATAL_ERROR "${IN}: not an XPM file (no /* XPM */ at the start)")
endif()
# Comments go first, so that quotes inside them are not taken for pixel rows.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
string(REGEX MATCHALL "\"[^\"]*\"" literals "${text}")
list(TRANSFORM literals REPLACE "^\"(.*)\"$" "\\1")

list(LENGTH literals literal_count)
if(literal_count EQUAL 0)
  message(FATAL_ERROR "${IN}: no strings found")
endif()
list(POP_FRONT literals header)
if(NOT header MATCHES "^[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]*$")
  message(FATAL_ERROR "${IN}: bad header \"${header}\"")
endif()
set(width ${CMAKE_MATCH_1})
set(height ${CMAKE_MATCH_2})
set(colour_count ${CMAKE_MATCH_3})
set(chars_per_pixel ${CMAKE_MATCH_4})
if(width EQUAL 0 OR height EQUAL 0 OR colour_count EQUAL 0 OR chars_per_pixel EQUAL 0)
  message(FATAL_ERROR "${IN}: empty image in header \"${header}\"")
endif()
math(EXPR expected "${colour_count} + ${height}")
list(LENGTH literals literal_count)
if(NOT literal_count EQUAL expected)
  message(FATAL_ERROR "${IN}: ${literal_count} strings after the header, expected ${expected}")
endif()

# The palette: colour_<hex of the pixel's characters> holds #rrggbb or "none".
math(EXPR last_colour "${colour_count} - 1")
foreach(index RANGE ${last_colour})
  list(GET literals ${index} entry)
  string(LENGTH "${entry}" entry_length)
  if(entry_length LESS_EQUAL chars_per_pixel)
    message(FATAL_ERROR "${IN}: bad colour \"${entry}\"")
  endif()
  string(SUBSTRING "${entry}" 0 ${chars_per_pixel} key)
  string(SUBSTRING "${entry}" ${chars_per_pixel} -1 rest)
  string(HEX "${key}" key)
  if(rest MATCHES "[ \t]c[ \t]+#([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])([ \t]|$)")
    string(TOLOWER "#${CMAKE_MATCH_1}" value)
  elseif(rest MATCHES "[ \t]c[ \t]+[Nn]one([ \t]|$)")
    set(value none)
  else()
    message(FATAL_ERROR "${IN}: colour \"${entry}\" is neither #RRGGBB nor None")
  endif()
  if(DEFINED colour_${key})
    message(FATAL_ERROR "${IN}: colour \"${entry}\" defined twice")
  endif()
  set(colour_${key} ${value})
endforeach()

# The pixels: each row's runs of one colour become one rectangle.
math(EXPR row_length "${width} * ${chars_per_pixel}")
math(EXPR last_row "${height} - 1")
math(EXPR last_column "${width} - 1")
set(rects "")
foreach(y RANGE ${last_row})
  math(EXPR index "${colour_count} + ${y}")
  list(GET literals ${index} row)
  string(LENGTH "${row}" length)
  if(NOT length EQUAL row_length)
    message(FATAL_ERROR "${IN}: pixel row ${y} has ${length} characters, expected ${row_length}")
  endif()
  set(run_colour none)
  set(run_start 0)
  foreach(x RANGE ${width})
    if(x EQUAL width)
      set(value none)
    else()
      math(EXPR offset "${x} * ${chars_per_pixel}")
      string(SUBSTRING "${row}" ${offset} ${chars_per_pixel} key)
      string(HEX "${key}" key)
      if(NOT DEFINED colour_${key})
        message(FATAL_ERROR "${IN}: pixel row ${y} uses a colour not in the palette")
      endif()
      set(value ${colour_${key}})
    endif()
    if(NOT value STREQUAL run_colour)
      if(NOT run_colour STREQUAL "none")
        math(EXPR run_width "${x} - ${run_start}")
        string(APPEND rects
               "  <rect x=\"${run_start}\" y=\"${y}\" width=\"${run_width}\" height=\"1\" fill=\"${run_colour}\"/>\n")
      endif()
      set(run_colour ${value})
      set(run_start ${x})
    endif()
  endforeach()
endforeach()

get_filename_component(source_name "${IN}" NAME)
file(WRITE "${OUT}.tmp"
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<!-- Drawn at build time from the pixel map ${source_name}, one square per pixel. -->\n"
     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"${width}\" height=\"${height}\" "
     "viewBox=\"0 0 ${width} ${height}\" shape-rendering=\"crispEdges\">\n"
     "${rects}"
     "</svg>\n")
file(RENAME "${OUT}.tmp" "${OUT}")
