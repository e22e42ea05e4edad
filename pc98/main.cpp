#include "karsvik.h"

int main(int argc, char** argv) { return karsvik_main(argc, argv); }
