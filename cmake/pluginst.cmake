# Run by cpack once the install tree is staged: the install description goes
# to the archive's root, beside the folder that holds the tree.
file(COPY ${CPACK_TESVARN_PLUGINST} DESTINATION ${CPACK_TEMPORARY_DIRECTORY})
