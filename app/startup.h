#pragma once

#include <functional>
#include <memory>

class MainWindow;
class RegistrySession;

// The program's start: the login window comes first and alone; the main window, its menus and
// its forms are built only after a successful login, so the member sees the login as soon as
// the program can show a window. `beforeShowing` runs once the login window is built, before
// it shows (e.g. to wait for the server's connection); when it says false, or the member ended
// the program at the login, there is no main window.
std::unique_ptr<MainWindow> logInAndOpenMainWindow(RegistrySession &session,
                                                   const std::function<bool()> &beforeShowing = {});
