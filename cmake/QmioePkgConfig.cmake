# pkg-config files are written when they are installed, so that their prefix
# is the folder installed into (a --prefix given to cmake --install too) and
# the paths they give are plain ones, without "..".  Each is written straight
# into the installation, so that installs from one build tree into several
# prefixes at once do not share a file.
function(qmioe_install_pkgconfig name)
  install(CODE "
    set(QMIOE_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in\")
    set(QMIOE_PC_NAME \"${name}.pc\")
    set(QMIOE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(QMIOE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/QmioePkgConfigWrite.cmake\")")
endfunction()
