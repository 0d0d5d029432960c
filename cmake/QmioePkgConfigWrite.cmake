# Run at install time (qmioe_install_pkgconfig): writes QMIOE_PC_NAME into
# the installation's pkgconfig folder from QMIOE_PC_TEMPLATE.  In the
# template @QMIOE_PC_PREFIX@ is the prefix being installed into,
# @QMIOE_PC_LIBDIR@ and @QMIOE_PC_INCLUDEDIR@ the library and header folders
# (through ${prefix} unless configured as absolute paths) and
# @PROJECT_VERSION@ the version.
string(REGEX REPLACE "(.)/+$" "\\1" QMIOE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(QMIOE_PC_FOLDER "${QMIOE_PC_LIBDIR}/pkgconfig")
if(NOT IS_ABSOLUTE "${QMIOE_PC_FOLDER}")
  set(QMIOE_PC_FOLDER "${QMIOE_PC_PREFIX}/${QMIOE_PC_FOLDER}")
endif()
foreach(folder QMIOE_PC_LIBDIR QMIOE_PC_INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${${folder}}")
    set(${folder} "\${prefix}/${${folder}}")
  endif()
endforeach()
set(QMIOE_PC_FILE "$ENV{DESTDIR}${QMIOE_PC_FOLDER}/${QMIOE_PC_NAME}")
message(STATUS "Installing: ${QMIOE_PC_FILE}")
configure_file("${QMIOE_PC_TEMPLATE}" "${QMIOE_PC_FILE}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${QMIOE_PC_FILE}")
