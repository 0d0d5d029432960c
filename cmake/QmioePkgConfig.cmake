# pkg-config files are written when they are installed, so that their prefix
# is the folder installed into (a --prefix given to cmake --install too) and
# the paths they give are plain ones, without "..".
function(qmioe_install_pkgconfig name)
  set(written ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
  install(CODE "
    set(QMIOE_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in\")
    set(QMIOE_PC_FILE \"${written}\")
    set(QMIOE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(QMIOE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/QmioePkgConfigWrite.cmake\")")
  install(FILES ${written} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
