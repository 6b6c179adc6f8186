# Reads data/pictures.txt, the one list of the game's pictures: QUILLANE_PICTURE_NAMES holds the
# names the game keeps them under and QUILLANE_PICTURE_FILES their files in images/, in load order.
set(QUILLANE_PICTURE_LIST ${PROJECT_SOURCE_DIR}/data/pictures.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${QUILLANE_PICTURE_LIST})
file(STRINGS ${QUILLANE_PICTURE_LIST} lines REGEX "^[^#]")
set(QUILLANE_PICTURE_NAMES "")
set(QUILLANE_PICTURE_FILES "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) +([A-Za-z0-9_.-]+)$")
    message(FATAL_ERROR "${QUILLANE_PICTURE_LIST}: not a name and a file: \"${line}\"")
  endif()
  list(APPEND QUILLANE_PICTURE_NAMES ${CMAKE_MATCH_1})
  list(APPEND QUILLANE_PICTURE_FILES ${CMAKE_MATCH_2})
endforeach()
