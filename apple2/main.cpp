#include "tolbern.h"

int main(int argc, char** argv) { return apple2::tolbern_main(argc, argv); }
