# Writes the page script SCRIPT (a .js file) into OUTPUT as the C++ string constant NAME, its text
# unchanged but for the one line break that ends the file.
file(READ "${SCRIPT}" text)
string(REGEX REPLACE "\n$" "" text "${text}")
string(FIND "${text}" ")kestrune_js\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${SCRIPT} holds the end of the literal it is embedded in.")
endif()
get_filename_component(file_name "${SCRIPT}" NAME)
file(WRITE "${OUTPUT}.new"
     "// Made by the build from scripts/${file_name}; edit that file instead.\n"
     "#include \"platform/automation/page_scripts.h\"\n\n"
     "extern const char ${NAME}[] = R\"kestrune_js(${text})kestrune_js\";\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
