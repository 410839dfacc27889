# 1. The crypto folders (everything but the KAT driver) call no allocator,
#    throw nothing and write nothing: none of their objects references malloc,
#    calloc, realloc, free, operator new/delete, the exception runtime, the
#    C++ runtime's static and thread-local guards (so C programs link the
#    static library with -lm alone), or a stdio output function or stream.
# 2. Every symbol the library defines globally is either in namespace ostrel,
#    one of the C entry points listed in EXPORTS, or a weak (inline/template)
#    definition.
# 3. The shared library, if given, exports exactly the names in EXPORTS.
# 4. No object imports the C library's logarithm, exponential, sine or cosine
#    (any precision, and sincos, which compilers make of a sine and a cosine
#    of one angle): the samplers use poly/fmath.h, whose results are the same
#    bits everywhere, and so does key generation. MATH_ALLOWED may list
#    OBJECT:SYMBOL pairs to let through (none by default).
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED MATH_ALLOWED)
  set(MATH_ALLOWED "")
endif()
file(STRINGS ${EXPORTS} exports REGEX "^[A-Za-z_]")
file(STRINGS ${CRYPTO_OBJECTS_FILE} objects)
set(failures "")
foreach(obj IN LISTS objects)
  execute_process(COMMAND ${NM} -u ${obj} OUTPUT_VARIABLE undef RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${obj}")
  endif()
  string(REPLACE "\n" ";" undef_lines "${undef}")
  foreach(line IN LISTS undef_lines)
    if(line MATCHES "U (malloc|calloc|realloc|free|aligned_alloc|posix_memalign|_Znw[a-zA-Z_]*|_Zna[a-zA-Z_]*|_Zdl[a-zA-Z_]*|_Zda[a-zA-Z_]*|__cxa_throw|__cxa_allocate_exception|__cxa_guard_acquire|__cxa_thread_atexit|__gxx_personality_v0|printf|fprintf|vprintf|vfprintf|puts|fputs|putchar|fputc|putc|fwrite|perror|__printf_chk|__fprintf_chk|__vfprintf_chk|__vprintf_chk|_IO_putc|stdout|stderr)$")
      get_filename_component(name ${obj} NAME)
      list(APPEND failures "${name}: ${CMAKE_MATCH_1}")
    endif()
    if(line MATCHES "U (log[fl]?|log2[fl]?|log10[fl]?|log1p[fl]?|exp[fl]?|exp2[fl]?|expm1[fl]?|sin[fl]?|cos[fl]?|sincos[fl]?|__sincos|__log_finite|__exp_finite)(@.*)?$")
      get_filename_component(name ${obj} NAME)
      if(NOT "${name}:${CMAKE_MATCH_1}" IN_LIST MATH_ALLOWED)
        list(APPEND failures "${name}: imports ${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
endforeach()

execute_process(COMMAND ${NM} -g --defined-only ${LIBRARY} OUTPUT_VARIABLE defs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${defs}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.+)$")
    set(kind ${CMAKE_MATCH_1})
    set(sym ${CMAKE_MATCH_2})
    if(kind MATCHES "[WVu]" OR sym MATCHES "^__odr_asan")
      continue()
    endif()
    if(sym MATCHES "^_ZN6ostrel" OR sym MATCHES "^_ZNK6ostrel" OR sym MATCHES "^_ZZN6ostrel" OR sym MATCHES "^_ZT[HW]N6ostrel"
       OR sym MATCHES "^_ZTVN6ostrel" OR sym MATCHES "^_ZGVZN6ostrel"
       OR sym IN_LIST exports)
      continue()
    endif()
    list(APPEND failures "exported outside the namespace: ${sym}")
  endif()
endforeach()

if(SHARED_LIBRARY)
  execute_process(COMMAND ${NM} -D --defined-only ${SHARED_LIBRARY} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${SHARED_LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${dyn}")
  set(seen "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.+)$")
      set(sym ${CMAKE_MATCH_2})
      if(sym IN_LIST exports)
        list(APPEND seen ${sym})
      elseif(NOT sym MATCHES "^__odr_asan")
        list(APPEND failures "shared library exports ${sym}")
      endif()
    endif()
  endforeach()
  foreach(sym IN LISTS exports)
    if(NOT sym IN_LIST seen)
      list(APPEND failures "shared library does not export ${sym}")
    endif()
  endforeach()
endif()

if(failures)
  string(REPLACE ";" "\n" msg "${failures}")
  message(FATAL_ERROR "symbol check failed:\n${msg}")
endif()
message(STATUS "symbol check passed")
