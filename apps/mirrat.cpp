/*
 * Runs the Mirrat event hook; the hook's result is the exit code.
 */
#include "event_hooks/hook_program.h"

int main(int argc, char** argv) { return hooks::hookProgram(hooks::HookId::Mirrat, argc, argv); }
