# cmake -DOBJDUMP=... -DPROCESSOR=... -DOBJECTS_FILE=... -DCONTROL=... -P check_no_fma.cmake
#
# Disassembles every object listed in OBJECTS_FILE (one path a line) and fails
# if any contains a fused multiply-add or multiply-subtract instruction of
# PROCESSOR (x86_64, aarch64, s390x, ppc64le). CONTROL is an object compiled
# from a*b+c with contraction allowed: the search must find an instruction
# there, or it proves nothing.
cmake_minimum_required(VERSION 3.25)

# Mnemonics as objdump prints them, after the tab that follows the encoding.
if(PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  # FMA3 and FMA4: vfmadd132sd, vfnmsub231pd, vfmaddsubpd, vfmaddsd ...
  set(fused "\t(\\{[a-z0-9]+\\} )?vfn?m(add|sub)")
elseif(PROCESSOR MATCHES "^(aarch64|arm64)$")
  # Scalar fmadd/fmsub/fnmadd/fnmsub, vector fmla/fmls, SVE fmad/fmsb/fnmla...
  set(fused "\t(fn?madd|fn?msub|fn?mla|fn?mls|fn?mad|fn?msb|bfmla[bt]?)[ \t.]")
elseif(PROCESSOR MATCHES "^s390x?$")
  # madbr/msdbr/maebr/msebr (and the storage forms), vector vfmadb/wfmsdb/vfma...
  set(fused "\t(m[as][de]br?|[vw]fn?m[as](db|sb|xb)?)[ \t]")
elseif(PROCESSOR MATCHES "^(ppc64le|powerpc64le|ppc64|powerpc64)$")
  # fmadd/fmsub/fnmadd/fnmsub (single with s, record form with .), VSX xsmaddadp/xvnmsubmsp...
  set(fused "\t(fn?m(add|sub)s?|x[sv]n?m(add|sub)[am]?[sdq]p)[ \t.]")
else()
  message(FATAL_ERROR "no FMA mnemonics known for processor '${PROCESSOR}'")
endif()

function(fused_lines obj out)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${obj}
    OUTPUT_VARIABLE asm RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${obj}: ${err}")
  endif()
  string(REGEX MATCHALL "[^\n]*${fused}[^\n]*" hits "${asm}")
  set(${out} "${hits}" PARENT_SCOPE)
endfunction()

fused_lines(${CONTROL} control_hits)
if(NOT control_hits)
  message(FATAL_ERROR "the search finds no FMA in the contracted control object ${CONTROL}")
endif()

file(STRINGS ${OBJECTS_FILE} objects)
list(LENGTH objects count)
if(count EQUAL 0)
  message(FATAL_ERROR "no objects listed in ${OBJECTS_FILE}")
endif()
set(failures "")
foreach(obj IN LISTS objects)
  fused_lines(${obj} hits)
  foreach(hit IN LISTS hits)
    get_filename_component(name ${obj} NAME)
    list(APPEND failures "${name}: ${hit}")
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" "\n" msg "${failures}")
  message(FATAL_ERROR "fused multiply-add instructions found:\n${msg}")
endif()
list(GET control_hits 0 first)
message(STATUS "no FMA in ${count} objects (the control shows: ${first})")
