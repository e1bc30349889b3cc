# The Debian package (cpack -G DEB in a build configured with KORBELIN_PACKAGED
# and the prefix /usr; scripts/package does both). Shared-library
# dependencies come from dpkg-shlibdeps; the lines below list only what the
# program loads at run time, which dpkg-shlibdeps cannot see.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korbelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korbelin")
set(CPACK_PACKAGE_CONTACT "Korbelin developers <dev@korbelin.hu>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual audio mixer with virtual devices for PipeWire")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Korbelin mixes three hardware inputs, two virtual inputs other programs\n"
    "play into, a file player and the sound of the system or of one application\n"
    "into five buses: A1-A3 drive sound cards, B1 and B2 are virtual microphones\n"
    "other programs record from. Strips have a gate, equaliser, compressor and\n"
    "noise suppression. Any bus can be recorded, and MIDI controllers and\n"
    "korbelinctl drive the mixer.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korbelin.hu/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The PipeWire client library loads its protocol, real-time and loopback
# modules and the SPA support plugins with dlopen.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpipewire-0.3-modules, libspa-0.2-modules")
# A desktop normally runs these already; without them Korbelin falls back to
# its in-process null audio system, so they are not strictly needed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire, wireplumber")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
