"""A program that owns an X selection, as a browser or a spreadsheet would:

    selection_owner.py DISPLAY SELECTION text    (the text on standard input)
    selection_owner.py DISPLAY SELECTION silent  (never answers, as a hung owner)

It prints "owner" once the X server names it the owner, then a line for each
request ("request TIME TARGET", even unanswered; "done TIME BYTES" once the
text is served in full; times on the
monotonic clock, which every process of the machine shares) and "lost TIME"
when another program takes the selection.

A text longer than one request goes in increments (INCR), each written the
moment the reader has taken the one before. The increments are written
through libxcb (ctypes), which sends requests of up to 16 MB with the X
server's BIG-REQUESTS: python-xlib's stop at 256 kB, and a 50 MB text then
takes hundreds of round trips, far more than a reader's 2 s on a loaded
machine."""

import ctypes
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

CHUNK = 4 << 20  # bytes per increment, within the X server's largest request
ONE_REQUEST = 256000  # what python-xlib sends in one request


class Writer:
    """Property changes of any size over a libxcb connection of its own."""

    def __init__(self, name):
        self.xcb = ctypes.CDLL("libxcb.so.1")
        self.xcb.xcb_connect.restype = ctypes.c_void_p
        self.xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        for f in ("xcb_connection_has_error", "xcb_flush"):
            getattr(self.xcb, f).argtypes = [ctypes.c_void_p]
        self.xcb.xcb_get_maximum_request_length.restype = ctypes.c_uint32
        self.xcb.xcb_get_maximum_request_length.argtypes = [ctypes.c_void_p]
        self.xcb.xcb_change_property.restype = ctypes.c_uint  # a cookie: one unsigned int
        self.xcb.xcb_change_property.argtypes = [
            ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
            ctypes.c_uint8, ctypes.c_uint32, ctypes.c_char_p,
        ]
        self.c = self.xcb.xcb_connect(name.encode(), None)
        if not self.c or self.xcb.xcb_connection_has_error(self.c):
            raise SystemExit(f"libxcb cannot open display {name}")
        # in words, with BIG-REQUESTS when the server has it; less a request's header
        self.largest = self.xcb.xcb_get_maximum_request_length(self.c) * 4 - 64

    def put(self, window, prop, type_, data):
        self.xcb.xcb_change_property(self.c, X.PropModeReplace, window, prop, type_, 8, len(data), data)
        self.xcb.xcb_flush(self.c)


def main():
    name, selection_name, mode = sys.argv[1:4]
    text = sys.stdin.buffer.read() if mode == "text" else b""
    d = display.Display(name)
    d.set_error_handler(lambda error, request: None)  # a reader gone meanwhile is no error of ours
    writer = Writer(name)
    chunk = min(CHUNK, writer.largest)
    atoms = {n: d.intern_atom(n) for n in ("TARGETS", "UTF8_STRING", "TEXT", "INCR", selection_name)}
    selection = atoms[selection_name]
    offers = [atoms["TARGETS"], atoms["UTF8_STRING"], Xatom.STRING, atoms["TEXT"]]
    w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    w.set_selection_owner(selection, X.CurrentTime)
    if d.get_selection_owner(selection) != w:
        raise SystemExit("the X server did not make this the owner")
    print("owner", flush=True)
    transfers = {}  # (window, property) -> the offset of the next increment

    def kind(target):
        return Xatom.STRING if target == atoms["TEXT"] else target

    def say(*words):
        print(*words, flush=True)

    def answer(e):
        say("request", f"{time.monotonic():.6f}", d.get_atom_name(e.target))
        prop = e.property or e.target
        requestor = e.requestor
        if e.target == atoms["TARGETS"]:
            requestor.change_property(prop, Xatom.ATOM, 32, offers)
        elif e.target in offers:
            if len(text) <= ONE_REQUEST:
                # on this connection, so that it is there before the notice
                requestor.change_property(prop, kind(e.target), 8, text)
                say("done", f"{time.monotonic():.6f}", len(text))
            else:
                # the reader's deletion of the INCR property asks for the first increment
                requestor.change_attributes(event_mask=X.PropertyChangeMask)
                requestor.change_property(prop, atoms["INCR"], 32, [len(text)])
                transfers[(requestor.id, prop)] = [0, e.target]
        else:
            prop = X.NONE
        requestor.send_event(
            event.SelectionNotify(time=e.time, requestor=requestor, selection=e.selection, target=e.target,
                                  property=prop)
        )
        d.flush()

    def next_increment(e):
        key = (e.window.id, e.atom)
        if e.state != X.PropertyDelete or key not in transfers:
            return
        offset, target = transfers[key]
        part = text[offset:offset + chunk]
        writer.put(key[0], key[1], kind(target), part)
        if part:
            transfers[key][0] = offset + len(part)
        else:
            del transfers[key]
            e.window.change_attributes(event_mask=0)
            d.flush()
            say("done", f"{time.monotonic():.6f}", offset)

    while True:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.SelectionRequest:
                if mode == "text":
                    answer(e)
                else:
                    say("request", f"{time.monotonic():.6f}", d.get_atom_name(e.target))
            elif e.type == X.PropertyNotify:
                next_increment(e)
            elif e.type == X.SelectionClear:
                say("lost", f"{time.monotonic():.6f}")
        select.select([d.fileno()], [], [])


if __name__ == "__main__":
    main()
