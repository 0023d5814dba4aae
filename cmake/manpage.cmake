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
string(APPEND include "[ENVIRONMENT]\n"
  ".TP\n.B LINKINIT_IMAGE\nThe module's flat image for the emulated route and \\fBimage\\fR, instead of the one "
  "found beside the command (the .bin, with its .syms, .elf and stack-usage files beside it).\n"
  ".TP\n.B LINKINIT_CALLER_IMAGE\nThe caller's flash image for \\fB--route qemu\\fR, instead of the example "
  "caller's (the .bin, with its .syms beside it): a build of the example caller's caller.c, whose caller_config "
  "the route fills for each scenario.\n"
  ".TP\n.B LINKINIT_QEMU\nThe QEMU program for \\fB--route qemu\\fR (default: qemu-system-i386 on the PATH).\n"
  ".TP\n.B LINKINIT_IMAGE_COVERAGE\nA folder where every emulated route leaves its counts for the image's line "
  "coverage.\n"
  ".TP\n.B TMPDIR\nWhere \\fB--route qemu\\fR makes the folder of the flash image and the reports of a boot "
  "(default: /tmp), removed when the boot ends.\n")
string(APPEND include "[FILES]\n"
  ".TP\n.I PREFIX/lib/linkinit/\nThe images the command runs (firmware/, firmware-debug/, caller/) and the i686 "
  "libraries (i686/), found from the command's own place: in a build tree, the tree's own images.\n"
  ".TP\n.I PREFIX/share/linkinit/examples/\nScenarios, board dumps, the example caller and the example consumer.\n"
  ".TP\n.I PREFIX/share/doc/linkinit/json.md\nThe JSON of --json (docs/json.md in the source tree), with its schema in linkinit.schema.json beside it.\n")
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
