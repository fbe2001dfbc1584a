/*
 * Opens the error log, then halts with RunVivazu's exit code.
 */
#include "rumour/vivazu.h"
#include "runtime/error_log.h"
#include "runtime/program.h"

int main(int argc, char** argv) {
  rt::RememberStartName(argv[0]);
  rt::OpenErrorLog("vivazu");
  rt::Halt(rumour::RunVivazu(argc, argv));
}
