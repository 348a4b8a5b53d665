# The packages for Windows users: QM57.exe with the Qt and mingw DLLs and
# the plugins it loads, in one folder that runs wherever it is put (the
# settings file is written beside the executable). "cpack -G ZIP" gives the
# ZIP, "cpack -G NSIS" the installer (NSIS.template.in beside this file).
install(TARGETS QM57 RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
set(TQ_QT_BIN ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
install(FILES
  ${TQ_QT_BIN}/Qt6Core.dll ${TQ_QT_BIN}/Qt6Gui.dll ${TQ_QT_BIN}/Qt6Widgets.dll
  DESTINATION .)
# The compiler's runtime: beside Qt in a cross-built tree, else where the
# compiler keeps it.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  find_file(TQ_RUNTIME_${dll} ${dll} HINTS ${TQ_QT_BIN} NO_CACHE)
  if(TQ_RUNTIME_${dll})
    install(FILES ${TQ_RUNTIME_${dll}} DESTINATION .)
  endif()
endforeach()
set(TQ_QT_PLUGINS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
install(FILES ${TQ_TRANSFER_DLLS} DESTINATION .)
get_filename_component(tq_transfer_prefix ${CURL_DIR}/../../.. ABSOLUTE)
install(DIRECTORY ${tq_transfer_prefix}/share/licenses/ DESTINATION licenses)
install(FILES ${TQ_QT_PLUGINS}/platforms/qwindows.dll DESTINATION platforms)
install(DIRECTORY ${TQ_QT_PLUGINS}/styles/ DESTINATION styles FILES_MATCHING PATTERN "*.dll")
# The DLLs come with their debugging sections (59 MB of them): the copies
# packaged are stripped, never the originals.
install(CODE "
  file(GLOB_RECURSE dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
  foreach(dll IN LISTS dlls)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Tilequay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TQ_VENDOR}")
set(CPACK_TQ_COPYRIGHT "${TQ_COPYRIGHT}")
set(CPACK_TQ_VERSION_DOTS "${TQ_VERSION_DOTS}")
set(CPACK_PACKAGE_FILE_NAME "Tilequay-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_PACKAGE_NAME Tilequay)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tilequay)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/icons/tilequay.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/icons/tilequay.ico)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
include(CPack)
