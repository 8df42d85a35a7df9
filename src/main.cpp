#include "cmd/root.h"

int main(int argc, char** argv) { return vk::cmd::Execute(argc, argv); }
