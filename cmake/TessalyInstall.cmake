# Install rules and the Debian package.
#
# Layout under the prefix: the application in bin/, the programs it starts (the wallpaper plug-in
# with the agent's kit and the stand-in agent, the now-playing helper, the picture decoder) in
# libexec/tessaly/, its resources in share/tessaly/, the launcher entry, icons and AppStream
# metadata where desktops look for them, and the copyright file in share/doc/tessaly/.
# `cmake --install build --prefix ~/.local` gives a working user install; `cpack` in the build
# folder makes the Debian package.
include(GNUInstallDirs)

set(TESSALY_APP_ID app.tessaly.Tessaly)
set(tessaly_libexec ${CMAKE_INSTALL_LIBEXECDIR}/tessaly)

if(TARGET tessaly)
    install(TARGETS tessaly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(program TessalyWallpaper tessaly-now-playing tessaly-wallpaper-agent tessaly-picture-decoder)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${tessaly_libexec})
    endif()
endforeach()
# The saver wrapper for screen lockers that run a program without arguments (xsecurelock).
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/tessaly-lock-screen-saver DESTINATION ${tessaly_libexec})
if(TARGET tessaly-wallpaper-kit)
    install(TARGETS tessaly-wallpaper-kit LIBRARY DESTINATION ${tessaly_libexec})
endif()

# The resource folder as the build filled it; its icon theme also goes to the desktop's.
install(DIRECTORY ${TESSALY_RESOURCES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaly
    PATTERN icons EXCLUDE)
install(DIRECTORY ${TESSALY_RESOURCES_DIR}/icons/hicolor
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The launcher entry, naming the program by its full installed path (Exec and TryExec, so the menu
# lists it wherever it is installed, on PATH or not): KWin grants the Wayland
# globals an entry lists under X-KDE-Wayland-Interfaces (KDE Plasma's window management, which
# tells where the windows are that snow lands on) to the program whose path its Exec line gives.
# The path is known only when installing (`cmake --install --prefix`, the package's prefix).
install(CODE "set(tessaly_entry_source \"${PROJECT_SOURCE_DIR}/packaging/${TESSALY_APP_ID}.desktop\")
    set(tessaly_entry_made \"${PROJECT_BINARY_DIR}/installed-entry/${TESSALY_APP_ID}.desktop\")
    set(tessaly_bindir \"${CMAKE_INSTALL_BINDIR}\")
    set(tessaly_datadir \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
    file(READ "${tessaly_entry_source}" entry)
    string(REPLACE "\nExec=tessaly " "\nExec=${CMAKE_INSTALL_PREFIX}/${tessaly_bindir}/tessaly " entry "${entry}")
    string(REPLACE "\nTryExec=tessaly\n" "\nTryExec=${CMAKE_INSTALL_PREFIX}/${tessaly_bindir}/tessaly\n" entry "${entry}")
    file(WRITE "${tessaly_entry_made}" "${entry}")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${tessaly_datadir}/applications" TYPE FILE
        FILES "${tessaly_entry_made}")
]])
# Configured into the build tree's share folder too, where a build-tree tessaly reads its release
# notes (beside its resources, as an installed one does).
if(TESSALY_WEBSITE_URL)
    set(TESSALY_METAINFO_LINKS_BEGIN "")
    set(TESSALY_METAINFO_LINKS_END "")
else()
    set(TESSALY_METAINFO_LINKS_BEGIN "<!--")
    set(TESSALY_METAINFO_LINKS_END "-->")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/${TESSALY_APP_ID}.metainfo.xml
    ${PROJECT_BINARY_DIR}/share/metainfo/${TESSALY_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/share/metainfo/${TESSALY_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaly)

# The Debian package: its dependencies are read from the libraries the installed programs link
# (dpkg-shlibdeps), plus the fonts the view layer draws with, which no program links, and the
# libraries the programs open only when first needed (Platform/Web/WebEngineLibrary.cpp,
# Platform/Media/FFmpegLibrary.cpp, Platform/Graphics/SvgImage.cpp and
# Platform/Graphics/Codecs/Heic.cpp name their sonames).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tessaly developers")
set(CPACK_PACKAGE_CONTACT "the tessaly developers <tessaly@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live weather, a live sky and interactive scenes on the desktop")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-inter, fonts-jetbrains-mono, fonts-comfortaa, fonts-symbola, fonts-materialdesignicons-webfont, libgl1-mesa-dri, libwpewebkit-1.1-0, libwpebackend-fdo-1.0-1, libavformat59, libavcodec59, libavutil57, libswscale6, libswresample4, librsvg2-2, libheif1, libcurl4")
# Fonts for the letters our own lack (other scripts, colour emoji): text falls back to whatever
# the machine has, so they are recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
