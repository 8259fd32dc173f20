// pellamy.exe: the desktop character host.
#include "app/win32/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return pellamy::Application().Run(); }
