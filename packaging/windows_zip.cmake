# The ZIP for Windows users: QM57.exe with the Qt and mingw DLLs and the
# plugins it loads, in one folder that runs wherever it is unpacked (the
# settings file is written beside the executable). "cpack -G ZIP".
install(TARGETS QM57 RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
