# cmake -DSOURCE_DIR=<repo> -DSTAMP=<file> -P check_co_await.cmake
#
# Fails when a lambda is written inside a co_await expression anywhere in src/, tests/ or
# bench/. g++ 12 destroys such a lambda twice, captures and all (a captured shared_ptr's count
# ends at -1), whether it captures by copy or with an initializer; Clang does not, so the
# sanitizer builds can never show it. Build the callable first as a named local (a Job from
# app.start_job, a look callback), then await.
#
# The expression is read from co_await to the next semicolon, past // comments: a lambda's
# body holds one, so its head is always inside. A lambda is a bracket that follows no name,
# closing bracket or parenthesis, and is followed by a parameter list, a body, "mutable" or
# "->".
cmake_minimum_required(VERSION 3.25)

set(violations "")
set(lambda_head "(^|[^]A-Za-z0-9_)>])[ \t\r\n]*\\[[^];]*\\][ \t\r\n]*(\\(|{|mutable|->)")

file(GLOB_RECURSE files "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.hpp" "${SOURCE_DIR}/tests/*.cpp"
  "${SOURCE_DIR}/tests/*.hpp" "${SOURCE_DIR}/bench/*.cpp" "${SOURCE_DIR}/bench/*.hpp")
foreach(file IN LISTS files)
  file(READ "${file}" content)
  if(NOT content MATCHES "co_await")
    continue()
  endif()
  string(REGEX REPLACE "//[^\n]*" "" content "${content}")
  set(rest "${content}")
  set(consumed 0)
  while(TRUE)
    string(FIND "${rest}" "co_await" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR start "${at} + 8")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    math(EXPR consumed "${consumed} + ${start}")
    string(FIND "${rest}" ";" end)
    string(SUBSTRING "${rest}" 0 ${end} expression)
    if(expression MATCHES "${lambda_head}")
      string(SUBSTRING "${content}" 0 ${consumed} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines line)
      math(EXPR line "${line} + 1")
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
      list(APPEND violations "  ${shown}:${line}")
    endif()
  endwhile()
endforeach()

if(violations)
  list(JOIN violations "\n" shown)
  message(FATAL_ERROR "A lambda written inside a co_await expression, which g++ 12 destroys twice:\n"
    "${shown}\n"
    "Build the callable first as a named local (a Job from app.start_job, a look callback), "
    "then await it.")
endif()
file(TOUCH "${STAMP}")
