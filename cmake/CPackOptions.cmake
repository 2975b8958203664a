# Read by cpack once per generator: the archive stays relocatable (wdx-show
# finds the plugin relative to itself), the Debian package installs into /usr.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # dpkg-shlibdeps looks the libraries up among those of the package's
    # architecture, with that architecture's objdump.
    if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
    endif()
endif()
