// What screen readers (AT-SPI on Linux) are told of the window and its controls where the
// toolkit's own guess falls short: the window is a frame, the picture an image, and a label with
// a link address a link that carries it and can be followed.
#pragma once

// While it lives, the program's accessible interfaces are asked for before the toolkit's own. It
// must be made after the QApplication, which installs the toolkit's as it is made: the interface
// factory installed last is asked first.
class AccessibleInterfaces {
public:
    AccessibleInterfaces();
    ~AccessibleInterfaces();
    AccessibleInterfaces(const AccessibleInterfaces&) = delete;
    AccessibleInterfaces& operator=(const AccessibleInterfaces&) = delete;
};
