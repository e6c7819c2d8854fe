# zem_idl(TARGET <name> IDL <file.idl> [HEADER <name.h>] [JSON <path>]
#         [TLB <path>] [TLB_SOURCE <var>] [TLB_SYMBOL <symbol>])
#
# Compiles an interface definition with tools/idlc at build time. The header
# (and the JSON description of the library) go to ${CMAKE_BINARY_DIR}/generated;
# <name> becomes an INTERFACE library that carries that include directory and
# links zemole for ole/ole.h, so consumers just link <name> and
# #include "<name.h>".
#
# TLB writes the binary type library to <path>. TLB_SOURCE sets <var> in the
# caller's scope to a generated C++ source that holds the same bytes under the
# C symbol <symbol> (default zem_typelib_1) and <symbol>_size; the module that
# carries the library adds that source to its own.

set(ZEM_IDLC ${CMAKE_CURRENT_LIST_DIR}/../tools/idlc/idlc.py)
get_filename_component(ZEM_IDLC ${ZEM_IDLC} ABSOLUTE)
get_filename_component(ZEM_IDLC_DIR ${ZEM_IDLC} DIRECTORY)

function(zem_idl)
  cmake_parse_arguments(I "" "TARGET;IDL;HEADER;JSON;TLB;TLB_SOURCE;TLB_SYMBOL" "" ${ARGN})
  if(NOT I_TARGET OR NOT I_IDL)
    message(FATAL_ERROR "zem_idl: TARGET and IDL are required")
  endif()
  if(I_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zem_idl: unknown arguments ${I_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(idl ${I_IDL} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(stem ${idl} NAME_WE)
  set(out_dir ${CMAKE_BINARY_DIR}/generated)
  if(NOT I_HEADER)
    set(I_HEADER ${stem}.h)
  endif()
  if(NOT I_JSON)
    set(I_JSON ${out_dir}/${stem}.json)
  endif()
  if(NOT I_TLB_SYMBOL)
    set(I_TLB_SYMBOL zem_typelib_1)
  endif()

  set(header ${out_dir}/${I_HEADER})
  set(outputs ${header} ${I_JSON})
  set(args --header ${header} --json ${I_JSON})
  if(I_TLB)
    get_filename_component(tlb ${I_TLB} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
    list(APPEND outputs ${tlb})
    list(APPEND args --tlb ${tlb})
  endif()
  if(I_TLB_SOURCE)
    set(tlb_source ${out_dir}/${stem}_typelib.cpp)
    list(APPEND outputs ${tlb_source})
    list(APPEND args --tlb-source ${tlb_source} --tlb-symbol ${I_TLB_SYMBOL})
    set(${I_TLB_SOURCE} ${tlb_source} PARENT_SCOPE)
  endif()

  file(GLOB idlc_sources CONFIGURE_DEPENDS ${ZEM_IDLC_DIR}/*.py)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${ZEM_IDLC} ${idl} ${args}
    DEPENDS ${idl} ${idlc_sources}
    COMMENT "Compiling interface definitions ${I_IDL}"
    VERBATIM)
  add_custom_target(${I_TARGET}_idl ALL DEPENDS ${outputs})

  add_library(${I_TARGET} INTERFACE)
  target_include_directories(${I_TARGET} INTERFACE ${out_dir})
  target_link_libraries(${I_TARGET} INTERFACE zemole)
  add_dependencies(${I_TARGET} ${I_TARGET}_idl)
  # Where the products are, for consumers in other directories (tests, packaging).
  set_target_properties(${I_TARGET} PROPERTIES ZEM_IDL_HEADER ${header} ZEM_IDL_JSON ${I_JSON})
  if(I_TLB)
    set_target_properties(${I_TARGET} PROPERTIES ZEM_IDL_TLB ${tlb})
  endif()
  if(I_TLB_SOURCE)
    set_target_properties(${I_TARGET} PROPERTIES ZEM_IDL_TLB_SOURCE ${tlb_source} ZEM_IDL_TLB_SYMBOL ${I_TLB_SYMBOL})
  endif()
endfunction()
