// pellamy: the desktop character host on Linux (X11).
#include "app/linux/application.h"

int main(int argc, char** argv) { return pellamy::ApplicationObject::Run(argc, argv); }
