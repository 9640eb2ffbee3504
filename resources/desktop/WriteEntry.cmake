# Writes a desktop or thumbnailer entry naming an installed program by its
# absolute path: TEMPLATE, OUTPUT, PROGRAM (the path). Exec quotes the path
# when it holds a blank or another reserved character.
set(_exec "${PROGRAM}")
if(_exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  string(REPLACE "\"" "\\\"" _exec "${_exec}")
  string(REPLACE "`" "\\`" _exec "${_exec}")
  string(REPLACE "$" "\\$" _exec "${_exec}")
  set(_exec "\"${_exec}\"")
  # The entry's own escapes come on top of the Exec quoting.
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
endif()
set(TRY_EXEC "${PROGRAM}")
set(EXEC "${_exec}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
