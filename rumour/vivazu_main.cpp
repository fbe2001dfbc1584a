#include "rumour/vivazu.h"
#include "runtime/program.h"

int main(int argc, char** argv) {
  rt::RememberStartName(argv[0]);
  rt::Halt(rumour::RunVivazu(argc, argv));
}
