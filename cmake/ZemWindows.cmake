# The component module as a Windows DLL, ZemAudioFileWMA3.dll: the same sources
# and the same target description (server/CMakeLists.txt) as the Linux module,
# built against the system's headers. platform/ole
# is not built (COM and OLE Automation are the system's, reached through the
# headers of platform/windows); the runtime's interfaces are the system's
# declarations (the toolchain's wmsdk.h, with platform/wmf/include/wmf/wmsdk.h
# adding only what it lacks); the type library is
# made by widl from the same IDL and carried as the DLL's TYPELIB resource.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_CURRENT_LIST_DIR}/ZemIdl.cmake)

# The third-party libraries for Windows (scripts/windows-deps.sh builds them from Debian's sources),
# static, found through their own pkg-config files and nowhere else.
set(ZEM_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows builds of libsoxr, libavcodec, pugixml and libsndfile")
if(ZEM_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZEM_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} "${ZEM_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  find_package(PkgConfig REQUIRED)
endif()

# The cross compiler (GCC 12) reports overlapping copies inside libstdc++'s string code at -O3 that
# cannot happen (its known false -Wrestrict warning); the Linux build's compiler does not.
add_compile_options(-Wno-restrict)

# Linked statically against the C++ runtime, so that the DLL needs nothing but the system.
add_link_options(-static -static-libgcc -static-libstdc++)

# The system's COM, OLE Automation and sockets in the place of the platform library.
add_library(zemole INTERFACE)
target_include_directories(zemole INTERFACE
  ${PROJECT_SOURCE_DIR}/platform/windows/include ${PROJECT_SOURCE_DIR}/platform/ole/include)
target_compile_definitions(zemole INTERFACE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
target_link_libraries(zemole INTERFACE ole32 oleaut32 uuid ws2_32)

foreach(room platform/base platform/atl)
  add_subdirectory(${room})
endforeach()

# The runtime's interfaces (platform/wmf), and with the third-party libraries our media runtime as
# zemwmvcore.dll with its codec DLL zemcodec.dll, for systems without one of their own (and for
# hosts and tests that ask for ours): the same rooms as on Linux.
if(NOT ZEM_WINDOWS_DEPS)
  add_subdirectory(platform/wmf)
else()
  find_package(Threads REQUIRED)
  # Header-only Asio, the Debian package's headers (scripts/windows-deps.sh links them in).
  include_directories(SYSTEM ${ZEM_WINDOWS_DEPS}/include/header-only)
  foreach(room platform/wmf/asf platform/wmf/codec platform/wmf/profile platform/wmf/net platform/wmf)
    add_subdirectory(${room})
  endforeach()
endif()

zem_idl(TARGET zem_compress_interfaces IDL ${PROJECT_SOURCE_DIR}/platform/compress/include/ZemAudioCompress3.idl
        HEADER ZemAudioCompress3.h)

# The type libraries from the same IDL, in the system's format and for the target's bitness
# (widl --win32 or --win64: the pointer size in the library's descriptions and the SYSKIND under
# which it registers). The IDL names the standard interfaces it derives from without importing
# them; widl is given them here.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZEM_WIDL_BITNESS --win64)
  set(zem_wine_windows_dir /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
else()
  set(ZEM_WIDL_BITNESS --win32)
  set(zem_wine_windows_dir /usr/lib/i386-linux-gnu/wine/i386-windows)
endif()
set(ZEM_WIDL_INCLUDE "/usr/include/wine/wine/windows" CACHE PATH "Folder of the standard .idl files widl imports")
set(ZEM_WIDL_TLBS "${zem_wine_windows_dir}" CACHE PATH "Folder of stdole2.tlb, which the IDL's library imports")

# zem_windows_tlb(<target> <idl> <output tlb>): a type library made by widl, built by <target>.
function(zem_windows_tlb target idl tlb)
  get_filename_component(stem ${idl} NAME_WE)
  get_filename_component(idl_dir ${idl} DIRECTORY)
  set(wrapper ${CMAKE_BINARY_DIR}/generated/${stem}.widl.idl)
  file(WRITE ${wrapper}.in "import \"oaidl.idl\";\nimport \"ocidl.idl\";\n#include \"${stem}.idl\"\n")
  configure_file(${wrapper}.in ${wrapper} COPYONLY)
  add_custom_command(
    OUTPUT ${tlb}
    COMMAND ${ZEM_WIDL} ${ZEM_WIDL_BITNESS} -I ${ZEM_WIDL_INCLUDE} -L ${ZEM_WIDL_TLBS} -I ${idl_dir} -t -o ${tlb} ${wrapper}
    DEPENDS ${idl} ${wrapper}
    COMMENT "Making the type library ${stem}.tlb with widl"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${tlb})
endfunction()

# The component module: server/CMakeLists.txt describes it for both builds.
add_subdirectory(${PROJECT_SOURCE_DIR}/server ${CMAKE_BINARY_DIR}/server)

# The converter component as a DLL of its own, ZemAudioCompress3.dll, over the conversion engine
# and the Windows build of libsoxr: the same sources as the Linux module, its entry points named
# by its .def, its type library and version record as resources.
if(ZEM_WINDOWS_DEPS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/platform/compress/convert ${CMAKE_BINARY_DIR}/platform/compress/convert)
  set(zem_compress_dir ${PROJECT_SOURCE_DIR}/platform/compress)
  file(GLOB zem_compress_sources CONFIGURE_DEPENDS ${zem_compress_dir}/src/*.cpp)
  list(REMOVE_ITEM zem_compress_sources ${zem_compress_dir}/src/module_entry.cpp)
  add_library(zem_compress_class STATIC ${zem_compress_sources})
  target_include_directories(zem_compress_class PUBLIC ${zem_compress_dir}/src)
  target_link_libraries(zem_compress_class PUBLIC zem_compress_interfaces zematl zem_convert zemole)

  set(ZEM_COMPRESS_WINDOWS_TLB ${CMAKE_BINARY_DIR}/generated/ZemAudioCompress3.tlb)
  zem_windows_tlb(zem_compress_windows_tlb ${zem_compress_dir}/include/ZemAudioCompress3.idl ${ZEM_COMPRESS_WINDOWS_TLB})
  configure_file(${zem_compress_dir}/windows/ZemAudioCompress3.rc.in ${CMAKE_BINARY_DIR}/generated/ZemAudioCompress3.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/generated/ZemAudioCompress3.rc PROPERTIES
    OBJECT_DEPENDS ${ZEM_COMPRESS_WINDOWS_TLB})
  add_library(ZemAudioCompress3 SHARED ${zem_compress_dir}/src/module_entry.cpp
    ${zem_compress_dir}/windows/ZemAudioCompress3.def ${CMAKE_BINARY_DIR}/generated/ZemAudioCompress3.rc)
  add_dependencies(ZemAudioCompress3 zem_compress_windows_tlb)
  set_target_properties(ZemAudioCompress3 PROPERTIES PREFIX "" OUTPUT_NAME ZemAudioCompress3)
  target_link_options(ZemAudioCompress3 PRIVATE -Wl,--enable-stdcall-fixup $<$<CONFIG:Release>:-s>)
  target_compile_definitions(ZemAudioCompress3 PRIVATE
    ZEM_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    ZEM_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    ZEM_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  target_link_libraries(ZemAudioCompress3 PRIVATE zem_compress_class)
endif()

foreach(room common runtime file editor broadcast)
  add_subdirectory(${PROJECT_SOURCE_DIR}/${room} ${CMAKE_BINARY_DIR}/${room})
endforeach()
# The component, and the hosts, reach the runtime through runtime/: they compile against the
# system's declarations of its interfaces. Our runtime module implements them from ours.
target_compile_definitions(zem_runtime INTERFACE ZEM_SYSTEM_WMSDK)

# zemwma.exe, the command-line host, from the same sources as on Linux, over the Windows build of
# libsndfile.
if(ZEM_WINDOWS_DEPS)
  foreach(room tools/hostkit tools/zemwma)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${room} ${CMAKE_BINARY_DIR}/${room})
  endforeach()
endif()

if(ZEM_TESTS)
  enable_testing()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
endif()
