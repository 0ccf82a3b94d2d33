# The options of both programs come from one table each
# (src/program/nftest.options, src/report/nftest-report.options):
# from it the build makes the options part of the program's --help and the
# OPTIONS section of its manual page, so that the two say the same.
#
# A table's format: lines beginning with "#" are comments; a line beginning
# with "-" names an option (its spellings with their arguments, ", "
# between them); the lines after it, indented by four spaces, say what it
# does, wrapped as --help prints them.

# nftest_options(TABLE PREFIX): reads TABLE and sets, in the caller's scope,
#   PREFIX_TEXT  the options as --help prints them, one or more lines each,
#                the descriptions in one column, each line ending in "\n"
#   PREFIX_MAN   the same as man(7) .TP paragraphs, for an OPTIONS section
function(nftest_options table prefix)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  # A list of lines, a semicolon in them kept as a stand-in (a list's separator).
  file(READ ${table} content)
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REGEX REPLACE "\n$" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    elseif(line MATCHES "^-")
      math(EXPR count "${count} + 1")
      set(tag_${count} "${line}")
      set(text_${count} "")
    elseif(line MATCHES "^    ([^ ].*)$" AND count GREATER 0)
      list(APPEND text_${count} "${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${table}: neither an option nor its indented description: '${line}'")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${table} names no option")
  endif()

  # The descriptions' column: two spaces, the longest spellings of at most
  # 16 characters, two spaces. Longer spellings stand on a line of their own.
  set(width 0)
  foreach(i RANGE 1 ${count})
    if(NOT text_${i})
      message(FATAL_ERROR "${table}: '${tag_${i}}' says nothing of what it does")
    endif()
    string(LENGTH "${tag_${i}}" length)
    if(length GREATER width AND length LESS_EQUAL 16)
      set(width ${length})
    endif()
  endforeach()
  math(EXPR column "${width} + 4")
  string(REPEAT " " ${column} indent)

  set(text "")
  set(man "")
  foreach(i RANGE 1 ${count})
    string(LENGTH "${tag_${i}}" length)
    set(first TRUE)
    if(length GREATER width)
      string(APPEND text "  ${tag_${i}}\n")
      set(first FALSE)
    endif()
    foreach(part IN LISTS text_${i})
      if(first)
        math(EXPR pad "${column} - 2 - ${length}")
        string(REPEAT " " ${pad} spaces)
        string(APPEND text "  ${tag_${i}}${spaces}${part}\n")
        set(first FALSE)
      else()
        string(APPEND text "${indent}${part}\n")
      endif()
    endforeach()

    # The tag: each spelling's option in bold, its argument in italics.
    set(tag "")
    string(REPLACE ", " ";" spellings "${tag_${i}}")
    foreach(spelling IN LISTS spellings)
      if(NOT tag STREQUAL "")
        string(APPEND tag ", ")
      endif()
      if(spelling MATCHES "^([^ =]+=?)(.*)$")
        set(option "${CMAKE_MATCH_1}")
        set(argument "${CMAKE_MATCH_2}")
      endif()
      nftest_roff_escape(option "${option}")
      string(APPEND tag "\\fB${option}\\fR")
      if(NOT argument STREQUAL "")
        nftest_roff_escape(argument "${argument}")
        string(REGEX MATCH "^( ?)(.+)$" matched "${argument}")
        string(APPEND tag "${CMAKE_MATCH_1}\\fI${CMAKE_MATCH_2}\\fR")
      endif()
    endforeach()
    string(APPEND man ".TP\n${tag}\n")
    foreach(part IN LISTS text_${i})
      nftest_roff_escape(part "${part}")
      # A text line must not begin with a control character.
      if(part MATCHES "^[.']")
        set(part "\\&${part}")
      endif()
      string(APPEND man "${part}\n")
    endforeach()
  endforeach()
  string(REGEX REPLACE "\n$" "" man "${man}")
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<semicolon>" ";" man "${man}")
  set(${prefix}_TEXT "${text}" PARENT_SCOPE)
  set(${prefix}_MAN "${man}" PARENT_SCOPE)
endfunction()

# nftest_roff_escape(VAR TEXT): TEXT with backslashes and hyphens escaped for roff.
function(nftest_roff_escape var input)
  string(REPLACE "\\" "\\e" input "${input}")
  string(REPLACE "-" "\\-" input "${input}")
  set(${var} "${input}" PARENT_SCOPE)
endfunction()

# nftest_c_string(VAR TEXT): TEXT as C string literals for a macro's
# definition, one per line of text, each source line but the last ending in
# a backslash.
function(nftest_c_string var input)
  string(REPLACE "\\" "\\\\" input "${input}")
  string(REPLACE "\"" "\\\"" input "${input}")
  string(REGEX REPLACE "\n$" "" input "${input}")
  string(REPLACE "\n" "\\n\" \\\n  \"" input "${input}")
  set(${var} "\"${input}\\n\"" PARENT_SCOPE)
endfunction()
