# Writes the service worker (sw.js) from its template: the list of the page's files, and a cache
# name made from their contents. Run with -DSITE=<page folder> -DFILES=<comma-separated files>
# -DTEMPLATE=<sw.js.in>.
string(REPLACE "," ";" FILES "${FILES}")
set(digests "")
set(list "")
foreach(file ${FILES})
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  string(APPEND list "  '${file}',\n")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 VERSION)
set(FILE_LIST "${list}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
