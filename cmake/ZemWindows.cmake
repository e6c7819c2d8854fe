# The component module as a 32-bit Windows DLL, ZemAudioFileWMA3.dll: the same
# sources as the Linux module, built against the system's headers. platform/ole
# is not built (COM and OLE Automation are the system's, reached through the
# headers of platform/windows); the runtime's interfaces are the system's
# declarations (runtime/include/runtime/wmsdk.h picks them); the type library is
# made by widl from the same IDL and carried as the DLL's TYPELIB resource.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_CURRENT_LIST_DIR}/ZemIdl.cmake)

# Linked statically against the C++ runtime, so that the DLL needs nothing but the system.
add_link_options(-static -static-libgcc -static-libstdc++)

# The system's COM, OLE Automation and sockets in the place of the platform library.
add_library(zemole INTERFACE)
target_include_directories(zemole INTERFACE
  ${PROJECT_SOURCE_DIR}/platform/windows/include ${PROJECT_SOURCE_DIR}/platform/ole/include)
target_compile_definitions(zemole INTERFACE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
target_link_libraries(zemole INTERFACE ole32 oleaut32 uuid ws2_32)

foreach(room platform/wmf/result platform/base platform/atl)
  add_subdirectory(${room})
endforeach()

zem_idl(TARGET zem_interfaces IDL ${PROJECT_SOURCE_DIR}/server/ZemAudioFileWMA3.idl HEADER ZemAudioFileWMA3.h)
zem_idl(TARGET zem_compress_interfaces IDL ${PROJECT_SOURCE_DIR}/platform/compress/ZemAudioCompress3.idl
        HEADER ZemAudioCompress3.h)

# The type library from the same IDL, in the system's format. The IDL names the
# standard interfaces it derives from without importing them; widl is given them here.
set(ZEM_WIDL_INCLUDE "/usr/include/wine/wine/windows" CACHE PATH "Folder of the standard .idl files widl imports")
set(ZEM_WIDL_TLBS "/usr/lib/i386-linux-gnu/wine/i386-windows" CACHE PATH "Folder of stdole2.tlb, which the IDL's library imports")
set(zem_widl_idl ${CMAKE_BINARY_DIR}/generated/ZemAudioFileWMA3.widl.idl)
file(WRITE ${zem_widl_idl}.in "import \"oaidl.idl\";\nimport \"ocidl.idl\";\n#include \"ZemAudioFileWMA3.idl\"\n")
configure_file(${zem_widl_idl}.in ${zem_widl_idl} COPYONLY)
set(ZEM_WINDOWS_TLB ${CMAKE_BINARY_DIR}/generated/ZemAudioFileWMA3.tlb)
add_custom_command(
  OUTPUT ${ZEM_WINDOWS_TLB}
  COMMAND ${ZEM_WIDL} --win32 -I ${ZEM_WIDL_INCLUDE} -L ${ZEM_WIDL_TLBS} -I ${PROJECT_SOURCE_DIR}/server -t -o ${ZEM_WINDOWS_TLB}
          ${zem_widl_idl}
  DEPENDS ${PROJECT_SOURCE_DIR}/server/ZemAudioFileWMA3.idl ${zem_widl_idl}
  COMMENT "Making the type library with widl"
  VERBATIM)
add_custom_target(zem_windows_tlb ALL DEPENDS ${ZEM_WINDOWS_TLB})

# The registry rows as data.
add_library(zem_registration STATIC ${PROJECT_SOURCE_DIR}/server/src/class_registration.cpp)
target_include_directories(zem_registration PUBLIC ${PROJECT_SOURCE_DIR}/server/src)
target_link_libraries(zem_registration PUBLIC zematl zemole)

add_library(zem_module_api INTERFACE)
target_include_directories(zem_module_api INTERFACE ${PROJECT_SOURCE_DIR}/server/include)
target_link_libraries(zem_module_api INTERFACE zemole)

configure_file(${PROJECT_SOURCE_DIR}/server/windows/ZemAudioFileWMA3.rc.in ${CMAKE_BINARY_DIR}/generated/ZemAudioFileWMA3.rc
               @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/ZemAudioFileWMA3.rc PROPERTIES OBJECT_DEPENDS ${ZEM_WINDOWS_TLB})
add_library(ZemAudioFileWMA3 SHARED
  ${PROJECT_SOURCE_DIR}/server/src/module_entry.cpp
  ${PROJECT_SOURCE_DIR}/server/src/module_registration.cpp
  ${PROJECT_SOURCE_DIR}/server/src/object_map.cpp
  ${PROJECT_SOURCE_DIR}/server/src/version_info.cpp
  ${PROJECT_SOURCE_DIR}/server/windows/ZemAudioFileWMA3.def
  ${CMAKE_BINARY_DIR}/generated/ZemAudioFileWMA3.rc)
add_dependencies(ZemAudioFileWMA3 zem_windows_tlb)
set_target_properties(ZemAudioFileWMA3 PROPERTIES PREFIX "" OUTPUT_NAME ZemAudioFileWMA3)
# The .def names the entry points without their __stdcall decoration, as COM looks them up. A
# release DLL goes without the symbols and debug sections of the statically linked C++ runtime.
target_link_options(ZemAudioFileWMA3 PRIVATE -Wl,--enable-stdcall-fixup $<$<CONFIG:Release>:-s>)
target_include_directories(ZemAudioFileWMA3 PRIVATE ${PROJECT_SOURCE_DIR}/server/src)
target_compile_definitions(ZemAudioFileWMA3 PRIVATE
  ZEM_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  ZEM_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  ZEM_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  ZEM_VERSION_BUILD=1)
target_link_libraries(ZemAudioFileWMA3 PRIVATE zem_common zem_registration zem_module_api zem_interfaces zematl zemole)

foreach(room common runtime file editor broadcast)
  add_subdirectory(${PROJECT_SOURCE_DIR}/${room} ${CMAKE_BINARY_DIR}/${room})
endforeach()

if(ZEM_TESTS)
  enable_testing()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
endif()
