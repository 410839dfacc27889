# 1. The crypto folders (everything but the KAT driver) call no allocator and
#    throw nothing: none of their objects references malloc, calloc, realloc,
#    free, operator new/delete or the exception runtime.
# 2. Every symbol the library defines globally is either in namespace ostrel,
#    one of the three C entry points, or a weak (inline/template) definition.
file(STRINGS ${CRYPTO_OBJECTS_FILE} objects)
set(failures "")
foreach(obj IN LISTS objects)
  execute_process(COMMAND ${NM} -u ${obj} OUTPUT_VARIABLE undef RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${obj}")
  endif()
  string(REPLACE "\n" ";" undef_lines "${undef}")
  foreach(line IN LISTS undef_lines)
    if(line MATCHES "U (malloc|calloc|realloc|free|aligned_alloc|posix_memalign|_Znw[a-zA-Z_]*|_Zna[a-zA-Z_]*|_Zdl[a-zA-Z_]*|_Zda[a-zA-Z_]*|__cxa_throw|__cxa_allocate_exception|printf|fprintf|vprintf|vfprintf|puts|fputs|putchar|fputc|putc|fwrite|perror|__printf_chk|__fprintf_chk|__vfprintf_chk|__vprintf_chk|_IO_putc|stdout|stderr)$")
      get_filename_component(name ${obj} NAME)
      list(APPEND failures "${name}: ${CMAKE_MATCH_1}")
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
       OR sym MATCHES "^ostrel1024_crypto_sign(_keypair|_pubkey|_open|_signature|_verify)?$")
      continue()
    endif()
    list(APPEND failures "exported outside the namespace: ${sym}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" msg "${failures}")
  message(FATAL_ERROR "symbol check failed:\n${msg}")
endif()
message(STATUS "symbol check passed")
