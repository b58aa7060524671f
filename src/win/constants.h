// Numeric constants of the stand-in, named and valued as the platform names them.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace vrel::win {

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_INPUT = 0x00FF;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_HOTKEY = 0x0312;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_XBUTTONDOWN = 0x020B;
inline constexpr UINT WM_XBUTTONUP = 0x020C;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Hot key modifiers (RegisterHotKey).
inline constexpr UINT MOD_ALT = 0x0001;
inline constexpr UINT MOD_CONTROL = 0x0002;
inline constexpr UINT MOD_SHIFT = 0x0004;
inline constexpr UINT MOD_WIN = 0x0008;
inline constexpr UINT MOD_NOREPEAT = 0x4000;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr DWORD LWA_COLORKEY = 0x00000001;
inline constexpr DWORD LWA_ALPHA = 0x00000002;

// GetGUIThreadInfo flags.
inline constexpr DWORD GUI_CARETBLINKING = 0x00000001;
inline constexpr DWORD GUI_INMOVESIZE = 0x00000002;
inline constexpr DWORD GUI_INMENUMODE = 0x00000004;
inline constexpr DWORD GUI_SYSTEMMENUMODE = 0x00000008;
inline constexpr DWORD GUI_POPUPMENUMODE = 0x00000010;

// Predefined clipboard formats; registered formats take ids from 0xC000 to 0xFFFF.
inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_TIFF = 6;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_HDROP = 15;
inline constexpr UINT CF_LOCALE = 16;
inline constexpr UINT CF_DIBV5 = 17;
inline constexpr UINT kFirstRegisteredFormat = 0xC000;

// GlobalAlloc flags.
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// WinEvents.
inline constexpr DWORD EVENT_SYSTEM_FOREGROUND = 0x0003;
inline constexpr DWORD EVENT_OBJECT_LOCATIONCHANGE = 0x800B;
inline constexpr DWORD WINEVENT_OUTOFCONTEXT = 0x0000;
inline constexpr DWORD WINEVENT_SKIPOWNTHREAD = 0x0001;
inline constexpr DWORD WINEVENT_SKIPOWNPROCESS = 0x0002;
inline constexpr int32_t OBJID_WINDOW = 0;
inline constexpr int32_t CHILDID_SELF = 0;

// PeekMessage removal.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Hooks.
inline constexpr int WH_KEYBOARD_LL = 13;
inline constexpr int WH_MOUSE_LL = 14;
inline constexpr int HC_ACTION = 0;
inline constexpr DWORD LLMHF_INJECTED = 0x00000001;
inline constexpr DWORD LLMHF_LOWER_IL_INJECTED = 0x00000002;
inline constexpr DWORD LLKHF_EXTENDED = 0x00000001;
inline constexpr DWORD LLKHF_LOWER_IL_INJECTED = 0x00000002;
inline constexpr DWORD LLKHF_INJECTED = 0x00000010;
inline constexpr DWORD LLKHF_ALTDOWN = 0x00000020;
inline constexpr DWORD LLKHF_UP = 0x00000080;
inline constexpr uint16_t XBUTTON1 = 0x0001;
inline constexpr uint16_t XBUTTON2 = 0x0002;
inline constexpr int WHEEL_DELTA = 120;

// SendInput.
inline constexpr DWORD INPUT_MOUSE = 0;
inline constexpr DWORD INPUT_KEYBOARD = 1;
inline constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
inline constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr DWORD MOUSEEVENTF_XDOWN = 0x0080;
inline constexpr DWORD MOUSEEVENTF_XUP = 0x0100;
inline constexpr DWORD MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr DWORD MOUSEEVENTF_HWHEEL = 0x1000;
inline constexpr DWORD MOUSEEVENTF_VIRTUALDESK = 0x4000;
inline constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;
inline constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
inline constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
inline constexpr DWORD KEYEVENTF_SCANCODE = 0x0008;

// Raw Input.
inline constexpr DWORD RIM_TYPEMOUSE = 0;
inline constexpr DWORD RIM_TYPEKEYBOARD = 1;
inline constexpr WPARAM RIM_INPUT = 0;
inline constexpr WPARAM RIM_INPUTSINK = 1;
inline constexpr DWORD RIDEV_REMOVE = 0x00000001;
inline constexpr DWORD RIDEV_INPUTSINK = 0x00000100;
inline constexpr UINT RID_INPUT = 0x10000003;
inline constexpr UINT RID_HEADER = 0x10000005;
inline constexpr uint16_t HID_USAGE_PAGE_GENERIC = 0x01;
inline constexpr uint16_t HID_USAGE_GENERIC_MOUSE = 0x02;
inline constexpr uint16_t HID_USAGE_GENERIC_KEYBOARD = 0x06;
inline constexpr uint16_t MOUSE_MOVE_RELATIVE = 0x00;
inline constexpr uint16_t MOUSE_MOVE_ABSOLUTE = 0x01;
inline constexpr uint16_t MOUSE_VIRTUAL_DESKTOP = 0x02;
inline constexpr uint16_t RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001;
inline constexpr uint16_t RI_MOUSE_LEFT_BUTTON_UP = 0x0002;
inline constexpr uint16_t RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
inline constexpr uint16_t RI_MOUSE_RIGHT_BUTTON_UP = 0x0008;
inline constexpr uint16_t RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010;
inline constexpr uint16_t RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020;
inline constexpr uint16_t RI_MOUSE_BUTTON_4_DOWN = 0x0040;
inline constexpr uint16_t RI_MOUSE_BUTTON_4_UP = 0x0080;
inline constexpr uint16_t RI_MOUSE_BUTTON_5_DOWN = 0x0100;
inline constexpr uint16_t RI_MOUSE_BUTTON_5_UP = 0x0200;
inline constexpr uint16_t RI_MOUSE_WHEEL = 0x0400;
inline constexpr uint16_t RI_MOUSE_HWHEEL = 0x0800;
inline constexpr uint16_t RI_KEY_MAKE = 0x0000;
inline constexpr uint16_t RI_KEY_BREAK = 0x0001;
inline constexpr uint16_t RI_KEY_E0 = 0x0002;
inline constexpr uint16_t RI_KEY_E1 = 0x0004;

// System metrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

// SystemParametersInfo.
inline constexpr UINT SPI_GETMOUSESPEED = 0x0070;

// DPI awareness contexts (pseudo-handles).
inline constexpr intptr_t DPI_AWARENESS_CONTEXT_UNAWARE = -1;
inline constexpr intptr_t DPI_AWARENESS_CONTEXT_SYSTEM_AWARE = -2;
inline constexpr intptr_t DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE = -3;
inline constexpr intptr_t DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 = -4;
inline constexpr intptr_t DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED = -5;

// MapVirtualKeyEx modes.
inline constexpr UINT MAPVK_VK_TO_VSC = 0;
inline constexpr UINT MAPVK_VSC_TO_VK = 1;
inline constexpr UINT MAPVK_VK_TO_CHAR = 2;
inline constexpr UINT MAPVK_VSC_TO_VK_EX = 3;
inline constexpr UINT MAPVK_VK_TO_VSC_EX = 4;

// Keyboard layouts.
inline constexpr HKL kLayoutUnitedStates{0x04090409};
inline constexpr HKL kLayoutFrench{0x040C040C};

// Virtual keys.
inline constexpr uint8_t VK_LBUTTON = 0x01;
inline constexpr uint8_t VK_RBUTTON = 0x02;
inline constexpr uint8_t VK_CANCEL = 0x03;
inline constexpr uint8_t VK_MBUTTON = 0x04;
inline constexpr uint8_t VK_XBUTTON1 = 0x05;
inline constexpr uint8_t VK_XBUTTON2 = 0x06;
inline constexpr uint8_t VK_BACK = 0x08;
inline constexpr uint8_t VK_TAB = 0x09;
inline constexpr uint8_t VK_CLEAR = 0x0C;
inline constexpr uint8_t VK_RETURN = 0x0D;
inline constexpr uint8_t VK_SHIFT = 0x10;
inline constexpr uint8_t VK_CONTROL = 0x11;
inline constexpr uint8_t VK_MENU = 0x12;
inline constexpr uint8_t VK_PAUSE = 0x13;
inline constexpr uint8_t VK_CAPITAL = 0x14;
inline constexpr uint8_t VK_ESCAPE = 0x1B;
inline constexpr uint8_t VK_SPACE = 0x20;
inline constexpr uint8_t VK_PRIOR = 0x21;
inline constexpr uint8_t VK_NEXT = 0x22;
inline constexpr uint8_t VK_END = 0x23;
inline constexpr uint8_t VK_HOME = 0x24;
inline constexpr uint8_t VK_LEFT = 0x25;
inline constexpr uint8_t VK_UP = 0x26;
inline constexpr uint8_t VK_RIGHT = 0x27;
inline constexpr uint8_t VK_DOWN = 0x28;
inline constexpr uint8_t VK_SNAPSHOT = 0x2C;
inline constexpr uint8_t VK_INSERT = 0x2D;
inline constexpr uint8_t VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
inline constexpr uint8_t VK_LWIN = 0x5B;
inline constexpr uint8_t VK_RWIN = 0x5C;
inline constexpr uint8_t VK_APPS = 0x5D;
inline constexpr uint8_t VK_NUMPAD0 = 0x60;
inline constexpr uint8_t VK_NUMPAD9 = 0x69;
inline constexpr uint8_t VK_MULTIPLY = 0x6A;
inline constexpr uint8_t VK_ADD = 0x6B;
inline constexpr uint8_t VK_SUBTRACT = 0x6D;
inline constexpr uint8_t VK_DECIMAL = 0x6E;
inline constexpr uint8_t VK_DIVIDE = 0x6F;
inline constexpr uint8_t VK_F1 = 0x70;
inline constexpr uint8_t VK_F10 = 0x79;
inline constexpr uint8_t VK_F11 = 0x7A;
inline constexpr uint8_t VK_F12 = 0x7B;
inline constexpr uint8_t VK_F13 = 0x7C;
inline constexpr uint8_t VK_F24 = 0x87;
inline constexpr uint8_t VK_NUMLOCK = 0x90;
inline constexpr uint8_t VK_SCROLL = 0x91;
inline constexpr uint8_t VK_LSHIFT = 0xA0;
inline constexpr uint8_t VK_RSHIFT = 0xA1;
inline constexpr uint8_t VK_LCONTROL = 0xA2;
inline constexpr uint8_t VK_RCONTROL = 0xA3;
inline constexpr uint8_t VK_LMENU = 0xA4;
inline constexpr uint8_t VK_RMENU = 0xA5;
inline constexpr uint8_t VK_OEM_1 = 0xBA;       // ;:
inline constexpr uint8_t VK_OEM_PLUS = 0xBB;    // =+
inline constexpr uint8_t VK_OEM_COMMA = 0xBC;   // ,<
inline constexpr uint8_t VK_OEM_MINUS = 0xBD;   // -_
inline constexpr uint8_t VK_OEM_PERIOD = 0xBE;  // .>
inline constexpr uint8_t VK_OEM_2 = 0xBF;       // /?
inline constexpr uint8_t VK_OEM_3 = 0xC0;       // `~
inline constexpr uint8_t VK_OEM_4 = 0xDB;       // [{
inline constexpr uint8_t VK_OEM_5 = 0xDC;       // \|
inline constexpr uint8_t VK_OEM_6 = 0xDD;       // ]}
inline constexpr uint8_t VK_OEM_7 = 0xDE;       // '"
inline constexpr uint8_t VK_OEM_8 = 0xDF;       // French !§
inline constexpr uint8_t VK_OEM_102 = 0xE2;     // the non-US backslash
inline constexpr uint8_t VK_PACKET = 0xE7;

// Kernel objects and processes.
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
inline constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
// The mutex was taken from a thread that ended while it owned it.
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// Console control events.
inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
inline constexpr DWORD CTRL_LOGOFF_EVENT = 5;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

}  // namespace vrel::win
