"""Numbers.txt as the tests write it and as they expect the program to write it."""

LETTERS = "abcdefghi"


def keys(k):
    """The file's keys of group k: its name key and its six number keys."""
    suffix = "" if k == 1 else LETTERS[k - 2]
    return f"Name{k}", [f"Number{p}{suffix}" for p in range(1, 7)]


DEFAULT_GROUPS = [("Name Here", [""] * 6)] * 10

# A realistic set, used where the groups come from a file.
PLAYED = [
    ("Worked", ["05", "12", "19", "23", "31", "40"]),
    ("Office", ["3", "9", "14", "27", "35", "44"]),
    ("Nothing", ["1", "2", "3", "4", "6", "8"]),
    ("All six", ["12", "5", "40", "07", "19", "33"]),
    ("Bonus only", ["31", "01", "02", "03", "04", "06"]),
    ("Twice", ["12", "12", "20", "21", "22", "24"]),
    ("Birthdays", ["1", "9", "17", "22", "19", "30"]),
    ("Mum", ["7", "14", "21", "28", "35", "42"]),
    ("Lucky dip", ["08", "16", "24", "32", "40", "48"]),
    ("Syndicate", ["2", "11", "19", "26", "38", "45"]),
]


# groups as a spreadsheet copies them, more rows than there are groups
GROUP_ROWS = "".join(f"Syndicate {k}\t{k:02}\t{k + 10}\t{k + 20}\t{k + 30}\t{k + 31}\t{k + 32}\n" for k in range(1, 13))


def typed(groups, name="Typed"):
    """The groups with group 1's name typed over."""
    changed = list(groups)
    changed[0] = (name, groups[0][1])
    return changed


def program_lines(groups, lotto):
    """Lines 3 to 73 of the file the program writes for these groups."""
    lines = []
    for k, (name, numbers) in enumerate(groups, start=1):
        name_key, number_keys = keys(k)
        lines.append(f"{name_key}={name}")
        lines += [f"{key}={n}" for key, n in zip(number_keys, numbers)]
    return lines + [f"LottoNumber={lotto}"]


def file_text(groups, lotto, eol="\r\n", notice="Kept by hand"):
    return eol.join(["Copyright=", notice] + program_lines(groups, lotto)).encode("cp1252")


def check_program_form(data, groups=None, lotto=None):
    """data is the file as the program writes it: 73 lines, CR LF between
    them and none after the last, a notice line, and (when given) the
    groups' values in key order."""
    assert not (data.endswith(b"\n") or data.endswith(b"\r")), "line end after the last line"
    bare = data.replace(b"\r\n", b"")
    assert b"\r" not in bare and b"\n" not in bare, f"line ends other than CR LF: {data[:80]!r}..."
    lines = data.decode("utf-8").split("\r\n")
    assert len(lines) == 73, f"{len(lines)} lines in the file"
    assert lines[0] == "Copyright="
    assert lines[1] and "=" not in lines[1], lines[1]
    if groups is not None:
        assert lines[2:] == program_lines(groups, lotto)
    return lines
