# What the page states as the game does, from the facts of cmake/facts.cmake: read by sw.cmake,
# which writes the page.
#   PAGE_OPTIONS                      the options the page's address gives the game, as its script
#                                     reads them: {"host": {"flag": true, "kind": "online"}, ...}
#   MAX_RECORD_BYTES, MAX_RECORD_SIZE the largest record the game reads, and how it is said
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
