# Writes the page (index.html, from its template) and its service worker (sw.js, from its
# template) once the game is built: both carry the build's name, made from the contents of every
# file of the page, and the worker lists each file with the SHA-256 of its contents. Run with
# -DSITE=<page folder> -DFILES=<comma-separated files the worker keeps, besides index.html>
# -DOTHERS=<comma-separated files it keeps once they are asked for> -DPAGE=<index.html.in>
# -DTEMPLATE=<sw.js.in> [-DWS_PORT=<the online server's WebSocket port: by default the server
# package's>]. What else the page states as the game does comes from the tree (page_facts.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/facts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/page_facts.cmake)
if(NOT WS_PORT)
  set(WS_PORT ${QUILLANE_SERVER_WS_PORT})
endif()
string(REPLACE "," ";" FILES "${FILES}")
string(REPLACE "," ";" OTHERS "${OTHERS}")
file(SHA256 ${PAGE} digest)
set(digests "index.html.in ${digest}\n")
string(SHA256 digest "${WS_PORT} ${PAGE_OPTIONS} ${MAX_RECORD_BYTES}")
string(APPEND digests "facts ${digest}\n")
foreach(file ${OTHERS} ${FILES})
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  set(digest_of_${file} ${digest})
endforeach()
# The page checks the online part of the program it fetches against this build's.
set(ONLINE_CODE_DIGEST "${digest_of_quillane.deferred.wasm}")
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 VERSION)

configure_file(${PAGE} ${SITE}/index.html @ONLY)
file(SHA256 ${SITE}/index.html digest)
set(FILE_LIST "  ['./', '${digest}'],\n")
foreach(file ${FILES})
  string(APPEND FILE_LIST "  ['${file}', '${digest_of_${file}}'],\n")
endforeach()
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
