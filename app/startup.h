#pragma once

#include <memory>

class MainWindow;
class RegistrySession;

// The program's start once it reaches the registry's server: the login window comes first and
// alone; the main window, its menus and its forms are built only after a successful login, so
// the member sees the login as soon as the program can show a window. Returns no window when
// the member ended the program at the login.
std::unique_ptr<MainWindow> logInAndOpenMainWindow(RegistrySession &session);
