# Writes the desktop entry of the program PROGRAM (an absolute path) from the
# template TEMPLATE into OUT, the command quoted as the desktop-entry format
# asks: in double quotes when it holds a reserved character, with '"', '`',
# '$' and '\' escaped, "%" doubled, and then the key file's escape of '\';
# started by sh(1) when the path holds a "%".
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
# GIO looks for the program before it undoubles "%": a program whose path
# holds one is started by sh(1), which GIO finds on the PATH.
if(PROGRAM MATCHES "%")
  set(launcher [[sh -c "exec \\"\\$0\\" \\"\\$@\\""]])
  set(command "${launcher} ${command}")
endif()
file(READ "${TEMPLATE}" entry)
string(REPLACE "@EXEC@" "${command}" entry "${entry}")
file(WRITE "${OUT}" "${entry}")
