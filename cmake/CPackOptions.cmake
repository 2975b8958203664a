# Read by cpack once per generator: the archive stays relocatable (wdx-show
# finds the plugin relative to itself), the Debian package installs into /usr.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
