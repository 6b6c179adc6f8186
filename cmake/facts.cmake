# Reads the facts that C++, the page's JavaScript, the man pages and the tools all state, each from
# the one place it is kept, for the CMakeLists that write them out:
#   QUILLANE_SERVER_PORT, QUILLANE_SERVER_WS_PORT, QUILLANE_SERVER_MONITOR_PORT
#       the online server's ports, from server/etc/nats.env (the server package's settings, which
#       tools/serve reads too); QUILLANE_DEFAULT_SERVER, the game's and the referee's server when
#       none is named, is that server on this computer
#   QUILLANE_CONNECTION_NAMES, QUILLANE_CONNECTION_VALUES
#       how the online client connects, the same on the desktop and in the page, from
#       data/connection.txt
#   QUILLANE_PAGE_OPTION_NAMES, _TAKES, _KINDS
#       the command line's options that the page's address gives too, from data/page-options.txt
#   QUILLANE_RECORD_MIB
#       the largest record read, in MiB, by the game, the engine and the page
# Scripts run with cmake -P read them too (src/web/sw.cmake, which writes the page).
include(${CMAKE_CURRENT_LIST_DIR}/read_list.cmake)
get_filename_component(root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(QUILLANE_SERVER_SETTINGS ${root}/server/etc/nats.env)
set(QUILLANE_CONNECTION_LIST ${root}/data/connection.txt)
set(QUILLANE_PAGE_OPTION_LIST ${root}/data/page-options.txt)

quillane_read_list(${QUILLANE_SERVER_SETTINGS} "^(QUILLANE_[A-Z_]+)=(.*)$" "a setting"
                   settings values)
foreach(port NATS WS MONITOR)
  list(FIND settings QUILLANE_${port}_PORT at)
  set(value "")
  if(at GREATER -1)
    list(GET values ${at} value)
  endif()
  if(NOT value MATCHES "^[0-9]+$" OR value LESS 1 OR value GREATER 65535)
    message(FATAL_ERROR "${QUILLANE_SERVER_SETTINGS}: QUILLANE_${port}_PORT is not a port number")
  endif()
  if(port STREQUAL "NATS")
    set(QUILLANE_SERVER_PORT ${value})
  else()
    set(QUILLANE_SERVER_${port}_PORT ${value})
  endif()
endforeach()
set(QUILLANE_DEFAULT_SERVER "nats://127.0.0.1:${QUILLANE_SERVER_PORT}")

quillane_read_list(${QUILLANE_CONNECTION_LIST} "^([A-Z][A-Z0-9_]*) +([a-z0-9-]+)$"
                   "a name and a value" QUILLANE_CONNECTION_NAMES QUILLANE_CONNECTION_VALUES)
quillane_read_list(${QUILLANE_PAGE_OPTION_LIST}
                   "^([a-z][a-z-]*) +(value|nothing) +(local|online|with-online)$"
                   "an option, what it takes and its kind" QUILLANE_PAGE_OPTION_NAMES
                   QUILLANE_PAGE_OPTION_TAKES QUILLANE_PAGE_OPTION_KINDS)

# Far more than the longest game's presses and acts take, and small enough for the page to keep a
# record it opens in its session storage.
set(QUILLANE_RECORD_MIB 1)
