# The Debian package: `cpack -G DEB` in the build folder writes ruvix_<version>_<arch>.deb.
# The libraries it needs (wxWidgets, GraphicsMagick, GLib…) are found by
# dpkg-shlibdeps; the outside tools the program starts are listed here.

set(RUVIX_MAINTAINER "Ruvix developers <ruvix@users.noreply.example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvix)
set(CPACK_PACKAGE_VENDOR "The Ruvix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert video into DPG files for handheld screens")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RUVIX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mplayer, mencoder, sox, libsox-fmt-all, ffmpeg, xdg-utils, wx3.2-i18n, iso-codes, librsvg2-common")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
 Ruvix turns video files, DVD titles and VCD tracks into DPG files: MPEG-1
 video 256 pixels wide with MP2, Ogg Vorbis or GSM sound, a table of picture
 groups and an optional thumbnail. It also turns DPG files back into AVI files
 without re-encoding and replaces the thumbnail of existing DPG files.
 .
 The encoding is done by mplayer, mencoder, ffmpeg and sox. Ruvix has a
 window and a command line for batch work (ruvix --dpg FILE...).")

include(CPack)
