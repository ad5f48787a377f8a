# Where an installed Kivo keeps its parts (GNUInstallDirs: bin/, lib/, include/, share/)
# and how the program reaches them from its own folder, so that one installed tree runs
# from any prefix: libraries through an RPATH relative to the program, run-time data
# (the skin folder) in share/kivo/ relative to the program.
set(KIVO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kivo)
file(RELATIVE_PATH KIVO_LIBDIR_FROM_BINDIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH KIVO_DATADIR_FROM_BINDIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kivo)
set(KIVO_PROGRAM_INSTALL_RPATH "$ORIGIN/${KIVO_LIBDIR_FROM_BINDIR}")

# What the client package holds: the program and the three libraries it links. Their
# headers are in the *-dev components; kivo-devservice is in its own component.
set(KIVO_CLIENT_COMPONENTS Kivo VQKernel ZULCore ZULUploadDownload)
