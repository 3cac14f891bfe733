# The Windows installer: cpack -G NSIS in the build folder (makensis from
# Debian's package nsis), with the template beside this file.
set(CPACK_PACKAGE_NAME Oculix)
set(CPACK_PACKAGE_VENDOR Oculix)
set(CPACK_PACKAGE_FILE_NAME "Oculix-${PROJECT_VERSION}-win64")
set(CPACK_NSIS_PACKAGE_NAME "Oculix ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Oculix ${PROJECT_VERSION}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_GENERATOR NSIS)
# Shown on the installer's licence page.
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/COPYING")
set(CPACK_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
include(CPack)
