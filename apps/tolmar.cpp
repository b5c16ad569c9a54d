/*
 * Hands the argument line, program folder and Tolmar's program path to runTolmar; its result is
 * the exit code.
 */
#include "platform/argument_line.h"
#include "platform/file_system.h"
#include "release_commands/command_table.h"

int main(int argc, char** argv) {
  return tolmar::runTolmar(platform::argumentText(argc, argv), platform::fs::programFolder(),
                           platform::fs::programFile("Tolmar"));
}
