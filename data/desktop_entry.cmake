# Writes the desktop entry of the program PROGRAM (an absolute path) from the
# template TEMPLATE into OUT, the command quoted as the desktop-entry format
# asks: in double quotes when it holds a reserved character, with '"', '`',
# '$' and '\' escaped, "%" doubled, and then the key file's escape of '\'.
set(command "${PROGRAM}")
if(NOT command MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REPLACE "\\" "\\\\" command "${command}")
  string(REPLACE "\"" "\\\"" command "${command}")
  string(REPLACE "`" "\\`" command "${command}")
  string(REPLACE "$" "\\$" command "${command}")
  set(command "\"${command}\"")
endif()
string(REPLACE "%" "%%" command "${command}")
string(REPLACE "\\" "\\\\" command "${command}")
file(READ "${TEMPLATE}" entry)
string(REPLACE "@EXEC@" "${command}" entry "${entry}")
file(WRITE "${OUT}" "${entry}")
