# Installing Vellumark as a desktop program (cmake --install <build> [--prefix <dir>]).
#
# The program looks for its Python scripts, the installer and ffmpeg next to its own executable
# (the folder QCoreApplication::applicationDirPath() gives, which follows symbolic links). So the
# real executable, the model library and the scripts share one private folder,
# <libexecdir>/vellumark, and <bindir>/vellumark is a relative link to the executable there.
# The executable finds the library through an $ORIGIN run path, wherever the tree is unpacked.
include(GNUInstallDirs)

set(VELLUMARK_PRIVATE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/vellumark)

set_target_properties(vellumark PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS vellumark RUNTIME DESTINATION ${VELLUMARK_PRIVATE_DIR})
install(TARGETS vellumark_model LIBRARY DESTINATION ${VELLUMARK_PRIVATE_DIR})

# Whatever scripts python/ holds; its tests/ subfolder is not matched by these patterns.
file(GLOB VELLUMARK_INSTALLED_SCRIPTS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/python/*.py ${PROJECT_SOURCE_DIR}/python/*.sh)
install(PROGRAMS ${VELLUMARK_INSTALLED_SCRIPTS} DESTINATION ${VELLUMARK_PRIVATE_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/vellumark.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The link's target is relative, so the installed tree can be moved or staged with DESTDIR.
# Both folders are taken relative to the prefix, which --prefix may change at install time.
file(RELATIVE_PATH VELLUMARK_LINK_TARGET /prefix/${CMAKE_INSTALL_BINDIR}
    /prefix/${VELLUMARK_PRIVATE_DIR}/vellumark)
install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vellumark\")
    message(STATUS \"Installing: \${link} -> ${VELLUMARK_LINK_TARGET}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${VELLUMARK_LINK_TARGET}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vellumark\")
")

# The menu entry names the installed link by its full path, so it starts the program even when
# the prefix's bin folder is not on the search path; the prefix is the one of the install run.
install(CODE "
    set(VELLUMARK_INSTALLED_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vellumark\")
    configure_file(\"${PROJECT_SOURCE_DIR}/data/vellumark.desktop.in\"
        \"${PROJECT_BINARY_DIR}/desktop/vellumark.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
        TYPE FILE FILES \"${PROJECT_BINARY_DIR}/desktop/vellumark.desktop\")
")
