# Run by `cmake --install`: the parts of the install that depend on where it
# goes. QUINTABELL_DESKTOP_IN names the desktop entry's template,
# QUINTABELL_STAGE a directory in the build where they are made first. They
# are put in place with file(INSTALL), so install_manifest.txt lists them as
# it lists everything else installed.
set(program "${CMAKE_INSTALL_PREFIX}/lib/quintabell/quintabell")

# The desktop entry starts the program by its full path, so it does not
# depend on ~/.local/bin being on the desktop's PATH. A path with blanks or
# other reserved characters is quoted as desktop entries want it.
if(program MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" quoted "${program}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    # A backslash is itself escaped once more in the file's string values.
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    set(QUINTABELL_EXEC "\"${quoted}\"")
else()
    set(QUINTABELL_EXEC "${program}")
endif()
string(REPLACE "%" "%%" QUINTABELL_EXEC "${QUINTABELL_EXEC}")
configure_file("${QUINTABELL_DESKTOP_IN}" "${QUINTABELL_STAGE}/quintabell.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${QUINTABELL_STAGE}/quintabell.desktop")

# Links in bin/ to the executables in the program directory. The programs
# find their directory through the link, so both keep their book there.
file(MAKE_DIRECTORY "${QUINTABELL_STAGE}/bin")
set(links "")
foreach(name quintabell quintabell-convert)
    file(REMOVE "${QUINTABELL_STAGE}/bin/${name}")
    file(CREATE_LINK "../lib/quintabell/${name}" "${QUINTABELL_STAGE}/bin/${name}" SYMBOLIC)
    list(APPEND links "${QUINTABELL_STAGE}/bin/${name}")
endforeach()
# A link is installed as a link.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE FILE FILES ${links})
