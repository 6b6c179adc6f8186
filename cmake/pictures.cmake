# Reads data/pictures.txt, the one list of the game's pictures: QUILLANE_PICTURE_NAMES holds the
# names the game keeps them under and QUILLANE_PICTURE_FILES their files in images/, in load order.
include(${CMAKE_CURRENT_LIST_DIR}/read_list.cmake)
set(QUILLANE_PICTURE_LIST ${PROJECT_SOURCE_DIR}/data/pictures.txt)
quillane_read_list(${QUILLANE_PICTURE_LIST} "^([A-Za-z_][A-Za-z0-9_]*) +([A-Za-z0-9_.-]+)$"
                   "a name and a file" QUILLANE_PICTURE_NAMES QUILLANE_PICTURE_FILES)
