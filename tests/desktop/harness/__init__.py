"""A private X desktop with Quillora on it, driven the way a person drives it.

desktop: Xvfb on a free display (no window manager, so windows have no
frames and sit exactly where they ask to be), a session bus with the
accessibility bus behind it, and input through the X server (xdotool).
windows: the X server's window events, the windows on screen, the messages
a window manager sends. accessibility: one client on the accessibility bus
for the desktop, and the trees it reads. pixels: the screen's pixels and
the seven-segment displays read from them. layout: the program's own layout
files, where every control's place comes from. program: Quillora, one run of
the real program in a working directory of its own. processes: bounded
waits, processes that end with the harness, the tools a test needs, strace.
Every wait is bounded, and everything started here is ended here.
"""

from .accessibility import AccessibilityClient, NameChanges, focused, message_text, nodes  # noqa: F401
from .desktop import DESKTOP_TOOLS, SCREEN, Desktop, display_range  # noqa: F401
from .files import read, saved_in, side_copies, write  # noqa: F401
from .layout import ABOUT, HERE, MAIN, SOURCE, SPLASH, Control, Layout, Rect, centre, contains, moved  # noqa: F401
from .screen_reader import Orca  # noqa: F401
from .pixels import FIGURES, SEGMENTS, read_display  # noqa: F401
from .processes import CEILING, HarnessError, Strace, kill_group, missing_tools, need, spawn, stopped_threads, wait_for  # noqa: F401
from .program import DRAW, NOISE, Quillora  # noqa: F401
from .selection import Clipboard, SelectionOwner, read_selection  # noqa: F401
from .windows import Window, XEvent, XEvents, XQuery, open_display, send_client_message, send_delete_window  # noqa: F401
