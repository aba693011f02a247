// x11_clipboard.h: the data of the desktop clipboard's other formats, read from the X11
// CLIPBOARD selection over a connection of its own.
//
// Index:
//   X11Clipboard, x11_clipboard_open, x11_clipboard_close
//   x11_clipboard_target, x11_clipboard_read
//   x11_clipboard_install, x11_clipboard_install_for_window, x11_clipboard_uninstall
//
// Format names map onto selection targets: "HTML Format" is asked as text/html, every
// other name as the target of that name ("XML Spreadsheet", UTF8_STRING for plain text).
// A transfer waits for the owner at most the timeout for each reply, follows INCR
// transfers chunk by chunk and gives up past a size cap. While the program's own window
// owns the selection no conversion is asked: the GUI thread would wait for itself.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GLFWwindow;

struct X11Clipboard {
    void* display = nullptr;       // Display*: our own connection
    unsigned long window = 0;      // an unmapped window that receives the data
    unsigned long own_window = 0;  // the program's window (0: none)
    int timeout_ms = 250;          // for each reply of the owner
    uint64_t max_bytes = uint64_t(256) << 20;
};

// Connects to the display (null: $DISPLAY); false when there is none.
bool x11_clipboard_open(X11Clipboard& c, const char* display_name);
void x11_clipboard_close(X11Clipboard& c);

std::string x11_clipboard_target(std::string_view format_name);

// The raw bytes the CLIPBOARD owner gives for the target; none when nobody owns it, the
// owner is our own window, refuses the target, does not answer in time or sends more than
// the cap.
std::optional<std::string> x11_clipboard_read(X11Clipboard& c, std::string_view target);

// Makes read_clipboard_format_text (platform/clipboard_formats.h) ask the display's
// CLIPBOARD, with own_window as the program's window. The connection opens at the first
// read and closes with x11_clipboard_uninstall, which puts the no-format reader back.
void x11_clipboard_install(const char* display_name, unsigned long own_window);
// The same for a GLFW window on X11: its display and its window.
void x11_clipboard_install_for_window(GLFWwindow* window);
void x11_clipboard_uninstall();
