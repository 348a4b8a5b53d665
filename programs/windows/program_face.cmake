# QM57.exe's icon, version information and manifest (QM57.rc.in), all from
# project() (TQ_VERSION_COMMAS, TQ_VERSION_DOTS) and packaging/icons.
set(TQ_ICON_FILE ${PROJECT_SOURCE_DIR}/packaging/icons/tilequay.ico)
set(TQ_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/QM57.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/QM57.manifest.in ${TQ_MANIFEST_FILE} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/QM57.rc.in ${CMAKE_CURRENT_BINARY_DIR}/QM57.rc @ONLY)
target_sources(QM57 PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/QM57.rc)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/QM57.rc APPEND PROPERTY OBJECT_DEPENDS
  ${TQ_ICON_FILE} ${TQ_MANIFEST_FILE})

# mingw-w64's GCC links default-manifest.o where it is installed: a second
# manifest. An empty object of that name, found first, keeps ours the only one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(TQ_NO_DEFAULT_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/no-default-manifest)
  file(MAKE_DIRECTORY ${TQ_NO_DEFAULT_MANIFEST})
  file(WRITE ${TQ_NO_DEFAULT_MANIFEST}/empty.cpp "")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -c empty.cpp -o default-manifest.o
    WORKING_DIRECTORY ${TQ_NO_DEFAULT_MANIFEST} COMMAND_ERROR_IS_FATAL ANY)
  target_link_options(QM57 PRIVATE -B${TQ_NO_DEFAULT_MANIFEST}/)
endif()
# MSVC's linker would embed a manifest of its own beside ours.
if(MSVC)
  target_link_options(QM57 PRIVATE /MANIFEST:NO)
endif()
