#include "rumour/vivazu.h"
#include "runtime/program.h"

int main(int argc, char** argv) { rt::Halt(rumour::RunVivazu(argc, argv)); }
