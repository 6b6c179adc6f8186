# What the page states as the game does, from the facts of cmake/facts.cmake: read when the build
# is configured (src/web/CMakeLists.txt) and by sw.cmake, which writes the page.
#   QUILLANE_CONNECTION_CONSTANTS_JS  the online client's connection settings, the desktop's own,
#                                     as a module's constants (nats/connection_settings.js.in)
#   PAGE_OPTIONS                      the options the page's address gives the game, as its script
#                                     reads them: {"host": {"flag": true, "kind": "online"}, ...}
#   MAX_RECORD_BYTES, MAX_RECORD_SIZE the largest record the game reads, and how it is said
set(QUILLANE_CONNECTION_CONSTANTS_JS "")
foreach(name value IN ZIP_LISTS QUILLANE_CONNECTION_NAMES QUILLANE_CONNECTION_VALUES)
  if(NOT value MATCHES "^[0-9]+$")
    set(value "'${value}'")
  endif()
  string(APPEND QUILLANE_CONNECTION_CONSTANTS_JS "export const ${name} = ${value};\n")
endforeach()

set(PAGE_OPTIONS "")
foreach(name takes kind IN ZIP_LISTS QUILLANE_PAGE_OPTION_NAMES QUILLANE_PAGE_OPTION_TAKES
                                     QUILLANE_PAGE_OPTION_KINDS)
  if(takes STREQUAL "nothing")
    set(flag true)
  else()
    set(flag false)
  endif()
  list(APPEND PAGE_OPTIONS "\"${name}\": {\"flag\": ${flag}, \"kind\": \"${kind}\"}")
endforeach()
list(JOIN PAGE_OPTIONS ", " PAGE_OPTIONS)
set(PAGE_OPTIONS "{${PAGE_OPTIONS}}")

math(EXPR MAX_RECORD_BYTES "${QUILLANE_RECORD_MIB} << 20")
set(MAX_RECORD_SIZE "${QUILLANE_RECORD_MIB} MiB")
