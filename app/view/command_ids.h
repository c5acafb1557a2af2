#pragma once

// Command ids of menus, toolbars and accelerators. The framework's standard
// commands keep their classic numbers; the pane ids double as the commands
// that show and hide the panes.

inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;  // to 57631; four are used
inline constexpr int ID_FILE_MRU_LAST = 57631;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_EDIT_REDO = 57644;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;

// Status bar and the pane-list placeholder of the View menu.
inline constexpr int ID_VIEW_TOOLBARS_PLACEHOLDER = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// Panes (window ids and show/hide commands).
inline constexpr int ID_VIEW_APP_TOOLBAR = 32772;
inline constexpr int ID_VIEW_PANEL_A = 133;
inline constexpr int ID_VIEW_PANEL_B = 134;
inline constexpr int ID_VIEW_OUTPUT = 149;
inline constexpr int ID_VIEW_RIGHT_PANEL = 150;

// The view's tool and view commands.
inline constexpr int ID_TOOL_PEN = 32775;
inline constexpr int ID_TOOL_ERASER = 32776;
inline constexpr int ID_TOOL_COLOUR = 32777;
inline constexpr int ID_TOOL_SIZE_UP = 32778;
inline constexpr int ID_TOOL_SIZE_DOWN = 32779;
inline constexpr int ID_TOOL_OPACITY_UP = 32780;
inline constexpr int ID_TOOL_OPACITY_DOWN = 32781;
inline constexpr int ID_VIEW_RESET = 32782;
inline constexpr int ID_VIEW_ZOOM_IN = 32783;
inline constexpr int ID_VIEW_ZOOM_OUT = 32784;
inline constexpr int ID_VIEW_FIT = 32785;
inline constexpr int ID_BRUSH_PRESET_FIRST = 32800;  // to 32815
inline constexpr int ID_BRUSH_PRESET_LAST = 32815;

// Status bar panes: the main bar's message, tool and zoom panes, then the
// information bar's scale, extent and coordinates panes.
inline constexpr int ID_INDICATOR_MESSAGE = 0;
inline constexpr int ID_INDICATOR_TOOL = 32786;
inline constexpr int ID_INDICATOR_ZOOM = 32787;
inline constexpr int ID_INDICATOR_SCALE = 32788;
inline constexpr int ID_INDICATOR_EXTENT = 32789;
inline constexpr int ID_INDICATOR_COORDINATES = 32790;
