# Installation and the Debian package.
#
# Everything the component needs at run time sits in one folder, lib/<multiarch>/zemaudio/,
# exactly as the products sit side by side in a build's bin/: the modules load each other by
# name from their own folder and find the platform library through $ORIGIN. zemwma lives there
# too; bin/zemwma is a link to it, so that it finds its modules and stock profiles beside its
# real path. The manual page and the completions are written by zemwma from its own option table.
include(GNUInstallDirs)

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ZEM_INSTALL_MODULE_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/zemaudio)
else()
  set(ZEM_INSTALL_MODULE_DIR lib/zemaudio)
endif()

# zsh's own place for completions under a prefix; Debian's zsh reads packages' from vendor-completions.
set(ZEM_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions CACHE STRING "Where zsh completions are installed")

# The manual and the completions, made by the built zemwma.
set(ZEM_DOCS_DIR ${CMAKE_BINARY_DIR}/share)
set(ZEM_MAN_PAGE ${ZEM_DOCS_DIR}/zemwma.1.gz)
set(ZEM_BASH_COMPLETION ${ZEM_DOCS_DIR}/bash-completion/zemwma)
set(ZEM_ZSH_COMPLETION ${ZEM_DOCS_DIR}/zsh/_zemwma)
set(ZEM_CHANGELOG ${ZEM_DOCS_DIR}/changelog.gz)
# A sanitizer build's zemwma may report its own leaks at exit; the texts are what matter here.
set(ZEM_DOCS_ENV ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
add_custom_command(
  OUTPUT ${ZEM_MAN_PAGE} ${ZEM_BASH_COMPLETION} ${ZEM_ZSH_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEM_DOCS_DIR}/bash-completion ${ZEM_DOCS_DIR}/zsh
  COMMAND ${ZEM_DOCS_ENV} $<TARGET_FILE:zemwma> --man-page > ${ZEM_DOCS_DIR}/zemwma.1
  COMMAND gzip -9nf ${ZEM_DOCS_DIR}/zemwma.1
  COMMAND ${ZEM_DOCS_ENV} $<TARGET_FILE:zemwma> --completion bash > ${ZEM_BASH_COMPLETION}
  COMMAND ${ZEM_DOCS_ENV} $<TARGET_FILE:zemwma> --completion zsh > ${ZEM_ZSH_COMPLETION}
  DEPENDS zemwma
  COMMENT "Writing the zemwma manual page and completions"
  VERBATIM)
add_custom_command(
  OUTPUT ${ZEM_CHANGELOG}
  COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/packaging/changelog > ${ZEM_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(zemwma_docs ALL DEPENDS ${ZEM_MAN_PAGE} ${ZEM_BASH_COMPLETION} ${ZEM_ZSH_COMPLETION} ${ZEM_CHANGELOG})

install(TARGETS zemwma zemole ZemAudioFileWMA3 ZemAudioCompress3 wmvcore zemcodec
  RUNTIME DESTINATION ${ZEM_INSTALL_MODULE_DIR}
  LIBRARY DESTINATION ${ZEM_INSTALL_MODULE_DIR})
install(FILES ${ZEM_BIN_DIR}/ZemAudioFileWMA3.tlb ${ZEM_BIN_DIR}/ZemAudioCompress3.tlb ${ZEM_BIN_DIR}/stock.prxs
  DESTINATION ${ZEM_INSTALL_MODULE_DIR})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${ZEM_INSTALL_MODULE_DIR}/zemwma \"\${bin}/zemwma\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/zemwma -> ../${ZEM_INSTALL_MODULE_DIR}/zemwma\")")
install(FILES ${ZEM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZEM_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${ZEM_ZSH_COMPLETION} DESTINATION ${ZEM_ZSH_COMPLETION_DIR})
# The script host, where Debian's python3 looks for modules of the system's packages.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/python/zemauto DESTINATION lib/python3/dist-packages
  PATTERN __pycache__ EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zemwma)
install(FILES ${ZEM_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zemwma)

# The Debian package: scripts/package.sh configures a build for /usr and runs cpack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zemwma)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZemAudioFileWMA3 maintainers <maintainers@zemwma.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Windows Media Audio files, tags and live streams through COM objects")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The ZemAudioFileWMA3 component gives audio applications four automation
objects: decoding and encoding WMA files, editing their tags, markers and
script commands, and serving a live WMA stream to network listeners. This
package holds the component, its platform library and media runtime, the
command zemwma and the Python script host zemauto.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps must find the package's own private libraries in their folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${ZEM_INSTALL_MODULE_DIR})
# zemwma loads libsndfile by name for the commands that read or write PCM files
# (tools/zemwma/host/sound_library.cpp), so dpkg-shlibdeps cannot see it: each entry point it
# resolves is in libsndfile1's symbols file from 1.0.20 on.
# The codec module loads libavformat by name the same way, for its table of wave format tags when a
# stream is not of the WMA family (platform/wmf/codec/src/codec_table.cpp); the two entry points it
# resolves are in libavformat59's symbols file from its first version, 7:5.0. The package is named
# after the major version the module was built against, which is the one it loads.
pkg_check_modules(ZEM_PACKAGE_LIBAVFORMAT REQUIRED libavformat)
string(REGEX MATCH "^[0-9]+" ZEM_LIBAVFORMAT_MAJOR "${ZEM_PACKAGE_LIBAVFORMAT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1 (>= 1.0.20), libavformat${ZEM_LIBAVFORMAT_MAJOR}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
