"""The working folder's files as the tests look at them: Numbers.txt's bytes,
the side copies the program saves beside it, and where its sentences name
them."""

import glob
import os
import re


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def side_copies(folder):
    """The side copies in a folder, by name."""
    return sorted(glob.glob(os.path.join(folder, "Numbers (not saved *).txt")))


def saved_in(close_texts):
    """The start of the sentence that names a side copy by its path, and a
    pattern of the whole sentence whose group is that path."""
    before, after = close_texts["saved_elsewhere"].strip().split("{copy}")
    return before, re.compile(re.escape(before) + "(.+?)" + re.escape(after))
