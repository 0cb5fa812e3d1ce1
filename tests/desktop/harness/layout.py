"""The program's layout files (Designer .ui): where each control is, read
from the files the program itself is built from, never copied into a test."""

import os
import xml.etree.ElementTree as ET
from collections import namedtuple

# the tests' folder (tests/desktop), and the tree the program is built from
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))

Rect = namedtuple("Rect", "x y width height")


Control = namedtuple("Control", "name cls page rect text")


class Layout:
    """A form's stored layout (a Designer .ui file): every named control with
    its rectangle relative to its page (a tab of a page control) or, outside
    any page, to the form's client area."""

    def __init__(self, path):
        form = ET.parse(path).getroot().find("widget")
        self.name = form.get("name")
        self.title = _string_property(form, "windowTitle")
        self.size = _rect_property(form)[2:]
        self.pages = []
        self.controls = {}
        self._walk(form, (0, 0), None)

    def _walk(self, widget, origin, page):
        for child in widget.findall("widget"):
            rect = _rect_property(child)
            if widget.get("class") == "QTabWidget":
                title = child.find("attribute[@name='title']/string").text
                self.pages.append(title)
                self._walk(child, (0, 0), title)
                continue
            x, y = origin
            if rect is not None:
                x, y = x + rect[0], y + rect[1]
                r = Rect(x, y, rect[2], rect[3])
            else:
                r = None
            self.controls[child.get("name")] = Control(
                child.get("name"), child.get("class"), page, r, _string_property(child, "text")
            )
            self._walk(child, (x, y), page)

    def __getitem__(self, name):
        return self.controls[name]


def _rect_property(widget):
    rect = widget.find("property[@name='geometry']/rect")
    if rect is None:
        return None
    return tuple(int(rect.find(k).text) for k in ("x", "y", "width", "height"))


def _string_property(widget, name):
    node = widget.find(f"property[@name='{name}']/string")
    return None if node is None else (node.text or "")


MAIN = Layout(os.path.join(SOURCE, "src", "app", "MainUnit.ui"))
SPLASH = Layout(os.path.join(SOURCE, "src", "forms", "SplashUnit.ui"))
ABOUT = Layout(os.path.join(SOURCE, "src", "forms", "AboutUnit.ui"))


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def contains(rect, x, y):
    return rect is not None and rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]



def moved(rect, dx, dy):
    return Rect(rect[0] + dx, rect[1] + dy, rect[2], rect[3])
