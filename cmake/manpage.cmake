# Writes the linkinit(1) manual page from the command's own help: help2man
# on `linkinit --help` and `--version`, with one COMMANDS subsection per
# subcommand from `linkinit SUBCOMMAND --help`, so the page cannot drift
# from the options the command takes.
#   cmake -DLINKINIT=... -DHELP2MAN=... -DOUTPUT=... -P manpage.cmake
execute_process(COMMAND "${LINKINIT}" --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${LINKINIT} --help failed")
endif()
execute_process(COMMAND "${LINKINIT}" --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\n.*" "" version_line "${version}")

# The subcommands: the indented names under "Subcommands:".
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${help}")
string(REGEX REPLACE "\n\n.*" "" listing "${listing}")
string(REGEX MATCHALL "(^|\n)  [a-z-]+" subcommands "${listing}")

set(include "[COMMANDS]\n")
foreach(entry IN LISTS subcommands)
  string(STRIP "${entry}" sub)
  execute_process(COMMAND "${LINKINIT}" ${sub} --help OUTPUT_VARIABLE text)
  string(REPLACE "${LINKINIT}" "linkinit" text "${text}")
  # roff: a backslash is \e, a line may not start with . or '
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND include ".SS \"linkinit ${sub}\"\n.nf\n${text}.fi\n")
endforeach()
string(APPEND include "[FILES]\n.TP\n.I docs/json.md\nThe JSON of --json, with its schema in docs/linkinit.schema.json.\n")
file(WRITE "${OUTPUT}.include" "${include}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1
          "--name=the link initialisation module on a simulated platform"
          "--version-string=${version_line}" "--include=${OUTPUT}.include" "--output=${OUTPUT}.new" "${LINKINIT}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${LINKINIT}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.include")
